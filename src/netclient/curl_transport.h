// The one transport that talks to the network, over libcurl: only http and
// https, no redirects followed, bodies streamed, the proxy chosen per
// request, and (when guarded) every destination checked by the address
// guard before it is connected.
#ifndef LUMBRA_NETCLIENT_CURL_TRANSPORT_H_
#define LUMBRA_NETCLIENT_CURL_TRANSPORT_H_

#include <chrono>
#include <memory>

#include "netclient/http.h"
#include "netguard/guard.h"
#include "vivarorer/hfhub/proxy.h"

namespace lumbra::netclient {

struct CurlConfig {
  // The proxy of each request; absent: never a proxy.
  vivarorer::hfhub::ProxyChooser proxy;
  // Refuse local and private destinations.
  bool guard = false;
  // With guard: keep the pinning of resolved names but refuse nothing.
  bool allow_private = false;
  // With guard: the resolver of direct destinations; absent: the system's
  // for the checks, libcurl's own when allow_private.
  netguard::Lookup lookup;
  // Limit for the response headers to arrive; zero: none.
  std::chrono::milliseconds header{0};
};

// A transport over libcurl.
//
// Guarded, it refuses literal private addresses and local names first. A
// direct request has its name resolved by the lookup, checked, and pinned,
// so the checked addresses are the ones connected, and every socket it opens
// is checked again. A plain-HTTP request through a proxy is sent through a
// CONNECT tunnel to the first approved public address (the Host field keeps
// the name). Other proxied requests are refused only for names that resolve
// to nothing public is left (see netguard::CheckRoute, RouteTunnel). SOCKS5
// proxies always resolve names themselves.
std::shared_ptr<Transport> NewCurlTransport(CurlConfig config);

}  // namespace lumbra::netclient

#endif  // LUMBRA_NETCLIENT_CURL_TRANSPORT_H_
