// The check that a link is worth handing to yt-dlp: a web address, not on
// this machine or the local network, not a stream manifest, a playlist or a
// live stream. Refusals are URLErrors that match ErrRefused.
#ifndef LUMBRA_FETCH_CHECK_H_
#define LUMBRA_FETCH_CHECK_H_

#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "netguard/guard.h"
#include "urls/urls.h"

namespace lumbra::fetch {

// CheckURLVia with LookupHost and without a proxy.
core::Result<urls::ParsedURL> CheckURL(const core::Context& ctx,
                                         std::string_view link);

// The parsed link, or "url.invalid" (no parse, no scheme or host, a name
// that does not resolve), "url.scheme" (not http or https), "url.private",
// "url.manifest", "url.playlist" or "url.live". Without a lookup no name is
// resolved. proxied tells that the download will go through a proxy: then
// an https link whose name resolves only to local addresses here passes,
// since the proxy resolves it itself.
core::Result<urls::ParsedURL> CheckURLVia(const core::Context& ctx,
                                            std::string_view link,
                                            const netguard::Lookup& lookup,
                                            bool proxied);

// The system resolver, both address families.
core::Result<std::vector<netguard::IP>> LookupHost(const core::Context& ctx,
                                                   std::string_view host);

}  // namespace lumbra::fetch

#endif  // LUMBRA_FETCH_CHECK_H_
