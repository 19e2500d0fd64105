// Every HTTP client and transport of the program, built from the user's
// proxy setting (key "proxy" of the settings section "network") and
// Options: which proxy a request takes, guarding against local and private
// destinations, retries with fallback between the proxy and a direct
// connection, and a transport that follows a changing setting (Live).
#ifndef LUMBRA_NETCLIENT_NETCLIENT_H_
#define LUMBRA_NETCLIENT_NETCLIENT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "netclient/http.h"
#include "netclient/retry.h"
#include "netguard/guard.h"
#include "vivarorer/hfhub/proxy.h"

namespace lumbra::netclient {

using ProxyChooser = vivarorer::hfhub::ProxyChooser;

struct Options {
  // Limit for the response headers to arrive, counted from the start of the
  // request (the connection included); zero: none.
  std::chrono::milliseconds Header{0};
  // Whole-request limit of the client New makes (body reading included);
  // the transport ignores it; zero: none.
  std::chrono::milliseconds Timeout{0};
  // Retries, and fallback between proxy and direct for an automatic setting.
  bool Fallback = false;
  // Refuse local and private destinations.
  bool Guard = false;
  // With Guard: keep the guarded transport's proxy handling and pinning but
  // refuse nothing.
  bool AllowPrivate = false;
  // The guard's resolver; absent: netguard::SystemLookup.
  netguard::Lookup Lookup;
  // Prefix of the retry layer's log lines; empty: "net".
  std::string Name;
  // Log sink of the retry layer; absent: the general log.
  LogFunc Logf;
};

// Decides whether a redirect is followed, before it is: given the request
// about to be sent and the number of requests already made in the chain. An
// error ends the exchange with that error.
using RedirectRule =
    std::function<core::Result<void>(const Request& next, int requests)>;

// An HTTP client: a transport, redirects followed (at most 10 unless a
// redirect rule decides, each hop a round trip of its own through the
// transport, so a guarded transport checks every hop; Authorization and
// Cookie are dropped when the host changes) and a whole-request limit.
class Client {
 public:
  Client(std::shared_ptr<Transport> transport, std::chrono::milliseconds timeout,
         RedirectRule redirect = {})
      : transport_(std::move(transport)),
        timeout_(timeout),
        redirect_(std::move(redirect)) {}

  // Sends req and follows redirects; the response's body is open.
  core::Result<Response> Do(Request req) const;
  // A GET of url.
  core::Result<Response> Get(const core::Context& ctx, std::string_view url) const;

  const std::shared_ptr<Transport>& transport() const { return transport_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  std::shared_ptr<Transport> transport_;
  std::chrono::milliseconds timeout_;
  RedirectRule redirect_;
};

// The client over NewTransport(setting, options), limited by options.Timeout.
Client New(std::string_view setting, const Options& options);

// The transport for a proxy setting: the single transport of its proxy
// choice (guarded when options.Guard), wrapped in Retry when
// options.Fallback; for an automatic setting Retry also gets the direct
// transport and the chooser, which enables fallback.
std::shared_ptr<Transport> NewTransport(std::string_view setting,
                                        const Options& options);

// A transport that asks setting() on every request and rebuilds itself
// (closing the old transport's idle connections) when the answer changed.
std::shared_ptr<Transport> Live(std::function<std::string()> setting,
                                Options options);

// The proxy chooser of a setting.
ProxyChooser Proxy(std::string_view setting);

// True when the setting is blank.
bool Automatic(std::string_view setting);

// The route of a request to url under a chooser: RouteDirect without a
// proxy (or when choosing fails), RouteRelay for a proxied "http" URL, else
// RouteTunnel.
netguard::Route Route(const ProxyChooser& proxy, std::string_view url);

}  // namespace lumbra::netclient

#endif  // LUMBRA_NETCLIENT_NETCLIENT_H_
