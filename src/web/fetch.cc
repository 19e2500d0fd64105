#include "web/fetch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "atomicfile/read.h"
#include "core/format.h"
#include "web/decode.h"
#include "web/referer.h"

namespace lumbra::web {

const core::Error ErrTooLarge = core::Error::Sentinel("web: too large");
const core::Error ErrStalled = core::Error::Sentinel("web: the download stalled");

namespace {

using Clock = std::chrono::steady_clock;

// What one request's stall timer shares with the timer thread.
struct StallState {
  std::atomic<int64_t> due;  // steady-clock ticks; moves only later
  std::atomic<bool> stalled{false};
  std::atomic<bool> closed{false};
  std::function<void()> cancel;  // the request's context
};

// One thread for the stall timers of all requests: it sleeps until the
// earliest due time and cancels the requests whose time has come. Resetting
// a timer only moves its due time later, so the thread may wake early and
// look again, never late.
class StallWatch {
 public:
  static StallWatch& Get() {
    static StallWatch watch;
    return watch;
  }

  void Add(std::shared_ptr<StallState> s) {
    std::lock_guard lock(mu_);
    states_.push_back(std::move(s));
    if (!thread_.joinable()) {
      thread_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
    }
    cv_.notify_all();
  }

  ~StallWatch() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
  }

 private:
  void Loop(std::stop_token stop) {
    std::unique_lock lock(mu_);
    while (!stop.stop_requested()) {
      int64_t now = Clock::now().time_since_epoch().count();
      std::vector<std::shared_ptr<StallState>> fire;
      std::optional<int64_t> next;
      std::erase_if(states_, [&](const std::shared_ptr<StallState>& s) {
        if (s->closed.load()) return true;
        int64_t due = s->due.load();
        if (due <= now) {
          fire.push_back(s);
          return true;
        }
        next = next ? std::min(*next, due) : due;
        return false;
      });
      if (!fire.empty()) {
        lock.unlock();
        for (const auto& s : fire) {
          s->stalled.store(true);
          s->cancel();
        }
        lock.lock();
        continue;
      }
      size_t count = states_.size();
      auto changed = [&] { return states_.size() != count; };
      if (next) {
        cv_.wait_until(lock, stop, Clock::time_point(Clock::duration(*next)), changed);
      } else {
        cv_.wait(lock, stop, changed);
      }
    }
  }

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::vector<std::shared_ptr<StallState>> states_;
  std::jthread thread_;
};

// A response body that fails with ErrStalled when no byte arrives for the
// stall time. Destroying it ends the request.
class StallBody : public netclient::Body {
 public:
  StallBody(std::unique_ptr<netclient::Body> inner, std::function<void()> cancel,
            std::chrono::milliseconds stall)
      : inner_(std::move(inner)), stall_(stall), state_(std::make_shared<StallState>()) {
    state_->cancel = cancel;
    Reset();
    StallWatch::Get().Add(state_);
  }

  ~StallBody() override {
    state_->closed.store(true);
    inner_.reset();
    state_->cancel();
  }

  core::Result<size_t> Read(char* buf, size_t n) override {
    core::Result<size_t> r = inner_->Read(buf, n);
    if (!r) {
      if (state_->stalled.load()) return core::Fail(ErrStalled);
      return r;
    }
    if (*r > 0) Reset();
    return r;
  }

 private:
  void Reset() {
    state_->due.store((Clock::now() + stall_).time_since_epoch().count());
  }

  std::unique_ptr<netclient::Body> inner_;
  std::chrono::milliseconds stall_;
  std::shared_ptr<StallState> state_;
};

bool WebScheme(const urls::ParsedURL& u) {
  return u.scheme == "http" || u.scheme == "https";
}

}  // namespace

struct Client::Settings {
  netclient::ProxyChooser proxy;
  bool check_hosts = true;
  netguard::Lookup lookup;
  std::chrono::milliseconds stall;
  std::chrono::milliseconds total;

  core::Result<void> Check(const core::Context& ctx, const urls::ParsedURL& url) const {
    netguard::Route route = netclient::Route(proxy, urls::SerializeURL(url));
    core::Result<std::vector<netguard::IP>> ips =
        netguard::CheckRoute(ctx, urls::Hostname(url), lookup, route);
    if (!ips) return core::Fail(ips.error());
    return {};
  }

  core::Result<void> Redirect(const netclient::Request& next, int requests) const {
    if (requests >= kMaxRequests) return core::Fail("web: too many redirects");
    std::optional<urls::ParsedURL> u = urls::ParseURL(next.url);
    if (!u || !WebScheme(*u)) {
      return core::Fail(core::Errorf("web: redirect to %q", u ? u->scheme : ""));
    }
    if (check_hosts) return Check(next.ctx, *u);
    return {};
  }
};

Client::Client(ClientOptions options)
    : s_(std::make_shared<Settings>(Settings{
          netclient::Proxy(options.proxy), !options.allow_private,
          options.lookup ? options.lookup : netguard::Lookup(netguard::SystemLookup),
          options.stall, options.total})),
      http_(HTTPClient(options, s_)) {}

netclient::Client Client::HTTPClient(const ClientOptions& o,
                                     std::shared_ptr<const Settings> s) {
  netclient::Options n;
  n.Header = kHeaderTime;
  n.Guard = true;
  n.AllowPrivate = o.allow_private;
  n.Lookup = o.lookup;
  return netclient::Client(
      netclient::NewTransport(o.proxy, n), std::chrono::milliseconds(0),
      [s = std::move(s)](const netclient::Request& next, int requests) {
        return s->Redirect(next, requests);
      });
}

Client NewClient(std::string_view proxy, bool allow_private) {
  ClientOptions o;
  o.proxy = std::string(proxy);
  o.allow_private = allow_private;
  return Client(std::move(o));
}

core::Result<void> Client::CheckURL(const core::Context& ctx,
                                    const urls::ParsedURL& url) const {
  return s_->Check(ctx, url);
}

core::Result<netclient::Response> Client::Open(const core::Context& ctx,
                                               std::string_view url,
                                               std::string_view referer) const {
  std::optional<urls::ParsedURL> u = urls::ParseURL(url);
  if (!u || !WebScheme(*u) || urls::Hostname(*u).empty()) {
    return core::Fail(core::Errorf("web: not a web address: %q", url));
  }
  if (s_->check_hosts) {
    if (core::Result<void> ok = s_->Check(ctx, *u); !ok) return core::Fail(ok.error());
  }
  auto [rctx, cancel] = core::WithCancel(ctx);
  netclient::Request req;
  req.ctx = rctx;
  req.url = std::string(url);
  req.header.Set("User-Agent", kUserAgent);
  req.header.Set("Accept-Language", kAcceptLanguage);
  if (std::string ref = RefererFor(referer, url); !ref.empty()) {
    req.header.Set("Referer", ref);
  }
  core::Result<netclient::Response> r = http_.Do(std::move(req));
  if (!r) {
    cancel();
    if (r.error().Is(netguard::ErrPrivate)) return core::Fail(netguard::ErrPrivate);
    return r;
  }
  if (r->status >= 400) {
    r->body.reset();
    cancel();
    return core::Fail(core::Error(core::Sprintf("web: %s: HTTP %d", url, r->status))
                          .WithDetails(HTTPError{std::string(url), r->status}));
  }
  r->body = std::make_unique<StallBody>(std::move(r->body), cancel, s_->stall);
  return r;
}

core::Result<Response> Client::Get(const core::Context& ctx, std::string_view url,
                                   std::string_view referer, int64_t limit) const {
  auto [tctx, stop] = core::WithTimeout(ctx, s_->total);
  struct Stop {
    std::function<void()> fn;
    ~Stop() { fn(); }
  } release{stop};
  core::Result<netclient::Response> r = Open(tctx, url, referer);
  if (!r) return core::Fail(r.error());
  if (r->content_length > limit) {
    return core::Fail(
        core::Errorf("%s: %d bytes: %w", url, r->content_length, ErrTooLarge));
  }
  Response out;
  const size_t cap = static_cast<size_t>(limit) + 1;
  char buf[64 * 1024];
  while (out.Body.size() < cap) {
    core::Result<size_t> n =
        r->body->Read(buf, std::min(sizeof buf, cap - out.Body.size()));
    if (!n) return core::Fail(n.error());
    if (*n == 0) break;
    out.Body.append(buf, *n);
  }
  if (out.Body.size() > static_cast<size_t>(limit)) {
    return core::Fail(core::Errorf("%s: over %d bytes: %w", url, limit, ErrTooLarge));
  }
  out.URL = r->url;
  ContentType type = MediaType(r->header.Get("Content-Type"));
  out.ContentType = std::move(type.type);
  out.Charset = std::move(type.charset);
  return out;
}

core::Result<std::string> ReadFileBounded(std::string_view path, int64_t limit) {
  return atomicfile::ReadCapped(path, limit);
}

}  // namespace lumbra::web
