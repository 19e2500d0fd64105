// The address guard: whether a host name or an address points at this
// machine, the local network or a reserved range, so that links handed to
// the program from outside never make it fetch from the user's own machine
// or network. Every refusal is the one error ErrPrivate. All functions are
// safe to call from any number of threads at once.
#ifndef LUMBRA_NETGUARD_GUARD_H_
#define LUMBRA_NETGUARD_GUARD_H_

#include <functional>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "netguard/ip.h"

namespace lumbra::netguard {

// "addresses on this Mac or the local network are not fetched": the refusal
// of every guarded fetch, compared by identity.
extern const core::Error ErrPrivate;

// A resolver: the addresses of a host name, or an error.
using Lookup = std::function<core::Result<std::vector<IP>>(
    const core::Context& ctx, std::string_view host)>;

// How a request reaches its host.
enum Route : int {
  RouteDirect = 0,  // the program connects to the host itself
  RouteTunnel = 1,  // a proxy opens a tunnel and resolves the name itself
  RouteRelay = 2,   // a proxy fetches a plain-HTTP request for the program
};

// True when the address must not be fetched: a private, local or reserved
// range, also when embedded in IPv4-mapped, IPv4-compatible, NAT64 or 6to4
// form. The zone plays no part.
bool Private(const IP& ip);

// True when the address (unmapped first) lies in 198.18.0.0/15, the range
// proxy tools hand out as substitutes for names they resolve themselves.
bool FakeIP(const IP& ip);

// True when a host name is local by its form alone: empty, "localhost" (any
// case, one trailing dot dropped), a ".localhost", ".local", ".internal",
// ".lan" or ".home.arpa" name, or a single label without "." or ":".
bool PrivateName(std::string_view name);

// The system resolver, both families.
core::Result<std::vector<IP>> SystemLookup(const core::Context& ctx,
                                           std::string_view host);

// The check for a connection the program makes itself. host may carry IPv6
// brackets and a trailing dot. A literal address: ErrPrivate when Private,
// else that address. A name: ErrPrivate when PrivateName or when any resolved
// address is Private; else all resolved addresses. A failed resolution gives
// no addresses and no error. An absent lookup is SystemLookup.
core::Result<std::vector<IP>> CheckHost(const core::Context& ctx,
                                        std::string_view host,
                                        const Lookup& lookup);

// The check for a request that may go through a proxy. RouteDirect is
// CheckHost. Otherwise literal and local names are refused as there; of the
// resolved addresses, RouteRelay keeps only the public ones outside the fake
// range (ErrPrivate when none is left while some were private) and
// RouteTunnel keeps the public ones (the proxy resolves the name itself).
core::Result<std::vector<IP>> CheckRoute(const core::Context& ctx,
                                         std::string_view host,
                                         const Lookup& lookup, Route route);

// The connect-time check: address is "host:port" with a numeric host.
// ErrPrivate when Private; a malformed address or host is its own error.
core::Result<void> Control(std::string_view network, std::string_view address);

}  // namespace lumbra::netguard

#endif  // LUMBRA_NETGUARD_GUARD_H_
