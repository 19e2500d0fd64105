// The program's HTTP client (netclient) as the HTTP client of the release
// downloads, so that they take the user's proxy setting and its fallback.
#ifndef LUMBRA_LINKTOOLS_MIRROR_HTTP_H_
#define LUMBRA_LINKTOOLS_MIRROR_HTTP_H_

#include <memory>

#include "netclient/netclient.h"
#include "vivarorer/mirror/http.h"

namespace lumbra::linktools {

// Requests that follow redirects go through client (its redirect rules and
// whole-request limit); those that do not are one round trip of its
// transport.
std::shared_ptr<vivarorer::mirror::HTTPClient> MirrorHTTP(
    netclient::Client client);

}  // namespace lumbra::linktools

#endif  // LUMBRA_LINKTOOLS_MIRROR_HTTP_H_
