// The site an address belongs to, by the public suffix list.
#ifndef LUMBRA_WEB_SITE_H_
#define LUMBRA_WEB_SITE_H_

#include <string>
#include <string_view>

namespace lumbra::web {

// The registrable domain of a host (its public suffix and one label more),
// lower-cased; empty when the list gives none (an IP address, a bare
// suffix).
std::string RegistrableDomain(std::string_view host);

// The site of an http or https address: the registrable domain of its host
// (the whole host when there is none), with Twitter's domain read as X's and
// YouTube's short-link domain as YouTube's; empty for other addresses.
std::string SiteOf(std::string_view address);

// True when a has a site and b has the same.
bool SameSite(std::string_view a, std::string_view b);

}  // namespace lumbra::web

#endif  // LUMBRA_WEB_SITE_H_
