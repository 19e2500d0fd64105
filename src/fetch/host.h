// The host name of a parsed URL's authority. Internal to the fetch package.
#ifndef LUMBRA_FETCH_HOST_H_
#define LUMBRA_FETCH_HOST_H_

#include <string>
#include <string_view>

namespace lumbra::fetch::internal {

// The host of "host", "host:port", "[v6]" or "[v6]:port", lower-cased,
// without the port and the brackets.
std::string HostName(std::string_view host_port);

// The lower-cased host name of link, or "" when it does not parse or has
// no host.
std::string LinkHostName(std::string_view link);

}  // namespace lumbra::fetch::internal

#endif  // LUMBRA_FETCH_HOST_H_
