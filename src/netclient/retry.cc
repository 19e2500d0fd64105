#include "netclient/retry.h"

#include "core/format.h"
#include "core/log.h"
#include "netclient/url.h"
#include "netguard/guard.h"
#include "redact/url_parse.h"

namespace lumbra::netclient {
namespace {

constexpr auto kRemember = std::chrono::minutes(30);

bool Cancellation(const core::Error& err) {
  return core::Is(err, core::ErrCancelled) || core::Is(err, core::ErrDeadlineExceeded);
}

bool Transient(const core::Result<Response>& r) {
  if (!r) {
    return !Cancellation(r.error()) && !core::Is(r.error(), netguard::ErrPrivate);
  }
  return r->status >= 500 || r->status == 429;
}

std::string FailureText(const core::Result<Response>& r) {
  if (!r) return r.error().Message();
  return core::Sprintf("HTTP %d", r->status);
}

// The proxy URL with its password hidden.
std::string Redacted(const std::string& proxy) {
  std::optional<redact::ParsedURL> u = redact::ParseURL(proxy);
  if (!u) return proxy;
  if (u->has_password) u->password = "xxxxx";
  return redact::SerializeURL(*u);
}

}  // namespace

Retry::TimePoint Retry::Clock() const {
  return Now ? Now() : std::chrono::system_clock::now();
}

void Retry::Log(std::string_view line) const {
  std::string full = (Name.empty() ? std::string("net") : Name) + ": " +
                     std::string(line);
  if (Logf) {
    Logf(full);
  } else {
    core::Log("info", full);
  }
}

bool Retry::OtherFirst(const std::string& host) {
  std::lock_guard lock(mu_);
  auto it = other_.find(host);
  if (it == other_.end()) return false;
  if (Clock() >= it->second) {
    other_.erase(it);
    return false;
  }
  return true;
}

std::vector<Retry::Route> Retry::RoutesOf(const Request& req,
                                          const std::string& host) {
  if (Direct && ProxyOf) {
    core::Result<std::optional<std::string>> proxy = ProxyOf(req.url);
    if (proxy && proxy->has_value()) {
      Route via{Auto.get(), "proxy " + Redacted(**proxy)};
      Route direct{Direct.get(), "direct"};
      if (OtherFirst(host)) return {direct, via};
      return {via, direct};
    }
    return {{Auto.get(), "direct"}};
  }
  return {{Auto.get(), "the proxy setting"}};
}

void Retry::Answered(const std::string& host, const std::vector<Route>& routes,
                     int i) {
  if (routes.size() < 2 || i < 2) return;
  std::lock_guard lock(mu_);
  if (routes[1].name == "direct") {
    other_[host] = Clock() + kRemember;
  } else {
    other_.erase(host);
  }
}

core::Result<Response> Retry::RoundTrip(const Request& req) {
  core::Result<URLParts> u = ParseURL(req.url);
  std::string host = u ? u->HostField() : "";
  std::vector<Route> routes = RoutesOf(req, host);
  bool idempotent = (req.method == "GET" || req.method == "HEAD") &&
                    (!req.body.has_value() || req.body->empty());
  if (!idempotent) return SendOnce(req, host, routes);

  static const std::vector<std::chrono::milliseconds> kDefault = {
      std::chrono::milliseconds(500), std::chrono::seconds(1), std::chrono::seconds(2)};
  const std::vector<std::chrono::milliseconds>& delays = Delays ? *Delays : kDefault;
  int n = static_cast<int>(delays.size());
  std::optional<core::Result<Response>> last;
  std::string last_failure;
  for (int i = 0; i <= n; ++i) {
    if (i >= 1) {
      if (req.ctx.WaitFor(delays[i - 1])) return core::Fail(*req.ctx.Err());
    }
    const Route& route = (i >= 2 && routes.size() == 2) ? routes[1] : routes[0];
    if (i == 2 && routes.size() == 2) {
      Log(core::Sprintf("%s failed through %s (%s); trying %s", host, routes[0].name,
                        last_failure, routes[1].name));
    }
    Request clone = req;
    core::Result<Response> r = route.rt->RoundTrip(clone);
    if (std::optional<core::Error> err = req.ctx.Err()) return core::Fail(*err);
    if (!Transient(r)) {
      if (i > 0) {
        Log(core::Sprintf("%s answered through %s on try %d", host, route.name, i + 1));
      }
      Answered(host, routes, i);
      return r;
    }
    last_failure = FailureText(r);
    if (i < n) continue;
    Log(core::Sprintf("%s failed %d times (%s)", host, n + 1, last_failure));
    if (r) return r;
    core::Error err = core::WrapAs(
        r.error(), core::Sprintf("%s (tried %d times)", r.error().Message(), n + 1));
    return core::Fail(err.WithDetails(RetriedError{n + 1, r.error()}));
  }
  return core::Fail("netclient: no try made");
}

core::Result<Response> Retry::SendOnce(const Request& req, const std::string& host,
                                       const std::vector<Route>& routes) {
  if (routes.size() < 2) return routes[0].rt->RoundTrip(req);
  Request first = req;
  auto written = std::make_shared<bool>(false);
  first.on_written = [written, inner = req.on_written] {
    *written = true;
    if (inner) inner();
  };
  core::Result<Response> r = routes[0].rt->RoundTrip(first);
  if (r || *written || req.ctx.Done() || !Transient(r)) return r;
  Log(core::Sprintf("%s failed through %s before sending (%s); trying %s", host,
                    routes[0].name, r.error().Message(), routes[1].name));
  core::Result<Response> second = routes[1].rt->RoundTrip(req);
  if (second) {
    Log(core::Sprintf("%s answered through %s", host, routes[1].name));
    Answered(host, routes, 2);
  }
  return second;
}

void Retry::CloseIdleConnections() {
  if (Auto) Auto->CloseIdleConnections();
  if (Direct) Direct->CloseIdleConnections();
}

}  // namespace lumbra::netclient
