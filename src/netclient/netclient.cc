#include "netclient/netclient.h"

#include <mutex>

#include "core/format.h"
#include "core/strings.h"
#include "netclient/curl_transport.h"
#include "netclient/url.h"

namespace lumbra::netclient {
namespace {

constexpr int kMaxRedirects = 10;

std::shared_ptr<Transport> Single(ProxyChooser proxy, const Options& o) {
  CurlConfig config;
  config.proxy = std::move(proxy);
  config.header = o.Header;
  if (o.Guard) {
    config.guard = true;
    config.allow_private = o.AllowPrivate;
    config.lookup = o.Lookup;
  }
  return NewCurlTransport(std::move(config));
}

// A body that ends the client's whole-request limit when it is closed.
class LimitedBody : public Body {
 public:
  LimitedBody(std::unique_ptr<Body> inner, std::function<void()> cancel)
      : inner_(std::move(inner)), cancel_(std::move(cancel)) {}
  ~LimitedBody() override {
    inner_.reset();
    cancel_();
  }
  core::Result<size_t> Read(char* buf, size_t n) override {
    return inner_->Read(buf, n);
  }

 private:
  std::unique_ptr<Body> inner_;
  std::function<void()> cancel_;
};

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

class LiveTransport : public Transport {
 public:
  LiveTransport(std::function<std::string()> setting, Options o)
      : setting_fn_(std::move(setting)), o_(std::move(o)) {}

  core::Result<Response> RoundTrip(const Request& req) override {
    std::string setting = setting_fn_();
    std::shared_ptr<Transport> rt;
    {
      std::lock_guard lock(mu_);
      if (!rt_ || setting != setting_) {
        if (rt_) rt_->CloseIdleConnections();
        rt_ = NewTransport(setting, o_);
        setting_ = setting;
      }
      rt = rt_;
    }
    return rt->RoundTrip(req);
  }

  void CloseIdleConnections() override {
    std::shared_ptr<Transport> rt;
    {
      std::lock_guard lock(mu_);
      rt = rt_;
    }
    if (rt) rt->CloseIdleConnections();
  }

 private:
  std::function<std::string()> setting_fn_;
  Options o_;
  std::mutex mu_;
  std::string setting_;
  std::shared_ptr<Transport> rt_;
};

}  // namespace

ProxyChooser Proxy(std::string_view setting) {
  return vivarorer::hfhub::proxyFunc(setting);
}

bool Automatic(std::string_view setting) { return core::TrimSpace(setting).empty(); }

netguard::Route Route(const ProxyChooser& proxy, std::string_view url) {
  if (!proxy) return netguard::RouteDirect;
  core::Result<std::optional<std::string>> chosen = proxy(url);
  if (!chosen || !chosen->has_value()) return netguard::RouteDirect;
  core::Result<URLParts> u = ParseURL(url);
  if (u && u->scheme == "http") return netguard::RouteRelay;
  return netguard::RouteTunnel;
}

std::shared_ptr<Transport> NewTransport(std::string_view setting,
                                        const Options& options) {
  std::shared_ptr<Transport> single = Single(Proxy(setting), options);
  if (!options.Fallback) return single;
  auto retry = std::make_shared<Retry>();
  retry->Auto = single;
  retry->Name = options.Name;
  retry->Logf = options.Logf;
  if (Automatic(setting)) {
    retry->Direct = Single(Proxy("direct"), options);
    retry->ProxyOf = Proxy(setting);
  }
  return retry;
}

std::shared_ptr<Transport> Live(std::function<std::string()> setting,
                                Options options) {
  return std::make_shared<LiveTransport>(std::move(setting), std::move(options));
}

Client New(std::string_view setting, const Options& options) {
  return Client(NewTransport(setting, options), options.Timeout);
}

core::Result<Response> Client::Get(const core::Context& ctx,
                                   std::string_view url) const {
  Request req;
  req.ctx = ctx;
  req.url = std::string(url);
  return Do(std::move(req));
}

core::Result<Response> Client::Do(Request req) const {
  std::function<void()> cancel = [] {};
  if (timeout_.count() > 0) {
    auto [ctx, stop] = core::WithTimeout(req.ctx, timeout_);
    req.ctx = ctx;
    cancel = stop;
  }
  for (int hop = 0;; ++hop) {
    core::Result<Response> r = transport_->RoundTrip(req);
    if (!r) {
      cancel();
      return r;
    }
    std::string location = r->header.Get("Location");
    if (!IsRedirect(r->status) || location.empty()) {
      if (timeout_.count() > 0) {
        r->body = std::make_unique<LimitedBody>(std::move(r->body), cancel);
      }
      return r;
    }
    if (!redirect_ && hop == kMaxRedirects) {
      cancel();
      return core::Fail(
          core::Errorf("netclient: stopped after %d redirects", kMaxRedirects));
    }
    core::Result<std::string> next = ResolveURL(req.url, location);
    if (!next) {
      cancel();
      return core::Fail(next.error());
    }
    r->body.reset();
    core::Result<URLParts> from = ParseURL(req.url);
    core::Result<URLParts> to = ParseURL(*next);
    if (!from || !to ||
        !core::EqualFoldASCII(from->Canonical(), to->Canonical())) {
      req.header.Del("Authorization");
      req.header.Del("Cookie");
      req.header.Del("Proxy-Authorization");
    }
    if (r->status == 303 ||
        ((r->status == 301 || r->status == 302) && req.method == "POST")) {
      if (req.method != "HEAD") req.method = "GET";
      req.body.reset();
      req.header.Del("Content-Type");
      req.header.Del("Content-Length");
    }
    req.url = *next;
    if (redirect_) {
      if (core::Result<void> ok = redirect_(req, hop + 1); !ok) {
        cancel();
        return core::Fail(ok.error());
      }
    }
  }
}

}  // namespace lumbra::netclient
