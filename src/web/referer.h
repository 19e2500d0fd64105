// The "Referer" a fetch sends, after the strict-origin-when-cross-origin
// policy.
#ifndef LUMBRA_WEB_REFERER_H_
#define LUMBRA_WEB_REFERER_H_

#include <string>
#include <string_view>

namespace lumbra::web {

// The Referer value for a request to target made from the page at referer:
// "" when the referer is no http(s) address or the request leaves https for
// http; the referer without user information and fragment on the same
// scheme and host (port included); else only its origin and "/".
std::string RefererFor(std::string_view referer, std::string_view target);

}  // namespace lumbra::web

#endif  // LUMBRA_WEB_REFERER_H_
