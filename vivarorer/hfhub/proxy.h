// The proxy a web request takes under the user's proxy setting: the chooser
// every HTTP transport of the family's apps is built on, and the one-line
// description the settings pages show.
//
// The setting is trimmed first: empty is automatic (the proxy environment
// variables), "direct" never uses a proxy, anything else is a fixed proxy
// address ("http://" is put in front of a text that has no host without it;
// a text that has none even then counts as automatic). Requests to loopback
// hosts never use a proxy.
#ifndef VIVARORER_HFHUB_PROXY_H_
#define VIVARORER_HFHUB_PROXY_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vivarorer::hfhub {

// A proxy chooser: the proxy URL a request to url takes, or none; an error
// when the environment names a malformed proxy.
using ProxyChooser = std::function<lumbra::core::Result<std::optional<std::string>>(
    std::string_view url)>;

// The chooser for a proxy setting. It holds only the setting; the
// environment (HTTPS_PROXY, HTTP_PROXY, NO_PROXY, also in lower case, the
// upper-case name first) is read at each call.
ProxyChooser proxyFunc(std::string_view setting);

// The proxy a request to the model hub would take under the setting, its
// password shown as "xxxxx"; "" when direct or when choosing fails.
std::string DescribeProxy(std::string_view setting);

// True for "localhost" and for literal loopback addresses (127.0.0.0/8, ::1).
bool isLoopback(std::string_view host);

// The fixed proxy URL a setting names, or none when it is automatic,
// "direct" or unusable.
std::optional<std::string> FixedProxy(std::string_view setting);

// True when a NO_PROXY list (comma separated) exempts host (no brackets) on
// port: "*" exempts all; an address or a network in prefix notation exempts
// literal addresses in it; a name exempts itself and its subdomains, one
// with a leading "." (or "*.") its subdomains only; an entry with ":port"
// only that port.
bool NoProxyMatch(std::string_view no_proxy, std::string_view host,
                  std::string_view port);

}  // namespace vivarorer::hfhub

#endif  // VIVARORER_HFHUB_PROXY_H_
