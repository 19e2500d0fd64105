#include "netguard/guard.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/format.h"
#include "core/strings.h"

namespace lumbra::netguard {

const core::Error ErrPrivate = core::Error::Sentinel(
    "addresses on this Mac or the local network are not fetched");

namespace {

// The ranges that are private by plain membership. NAT64, 6to4 and
// IPv4-compatible forms are judged by the IPv4 address inside them (Private).
constexpr std::string_view kPrivateRanges[] = {
    "0.0.0.0/8",      // this network
    "10.0.0.0/8",     // private use
    "100.64.0.0/10",  // shared address space (carrier-grade NAT)
    "127.0.0.0/8",    // loopback
    "169.254.0.0/16", // link-local
    "172.16.0.0/12",  // private use
    "192.0.0.0/24",   // IETF protocol assignments
    "192.168.0.0/16", // private use
    "224.0.0.0/4",    // multicast
    "240.0.0.0/4",    // reserved, with the limited broadcast address
    "::/128",         // unspecified
    "::1/128",        // loopback
    "fc00::/7",       // unique local
    "fe80::/10",      // link-local
    "fec0::/10",      // site-local (deprecated)
    "ff00::/8",       // multicast
    "2001::/32",      // Teredo
    "100::/64",       // discard-only
};

Prefix MustPrefix(std::string_view text) {
  std::optional<Prefix> p = ParsePrefix(text);
  if (!p) {
    std::fprintf(stderr, "netguard: bad range %.*s\n",
                 static_cast<int>(text.size()), text.data());
    std::abort();
  }
  return *p;
}

struct Table {
  std::vector<Prefix> ranges;
  Prefix nat64 = MustPrefix("64:ff9b::/96");
  Prefix nat64_local = MustPrefix("64:ff9b:1::/48");
  Prefix six_to_four = MustPrefix("2002::/16");
  Prefix compat = MustPrefix("::/96");
  Prefix fake = MustPrefix("198.18.0.0/15");

  Table() {
    for (std::string_view r : kPrivateRanges) ranges.push_back(MustPrefix(r));
  }
};

// Built before main: a range that does not parse stops the program at once.
const Table& Ranges() {
  static const Table table;
  return table;
}
[[maybe_unused]] const Table& kBuiltAtStart = Ranges();

IP FourFrom(const IP& ip, size_t at) {
  return IPv4(ip.bytes[at], ip.bytes[at + 1], ip.bytes[at + 2], ip.bytes[at + 3]);
}

// Steps 1 to 3 of CheckHost: the literal address or the local name refused,
// then the name resolved (a failure gives no addresses).
core::Result<std::vector<IP>> Resolve(const core::Context& ctx,
                                      std::string_view host,
                                      const Lookup& lookup, bool* literal) {
  if (!host.empty() && host.back() == ']') host.remove_suffix(1);
  if (!host.empty() && host.front() == '[') host.remove_prefix(1);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  *literal = false;
  if (std::optional<IP> ip = ParseIP(host)) {
    if (Private(*ip)) return core::Fail(ErrPrivate);
    *literal = true;
    return std::vector<IP>{*ip};
  }
  if (PrivateName(host)) return core::Fail(ErrPrivate);
  core::Result<std::vector<IP>> found =
      lookup ? lookup(ctx, host) : SystemLookup(ctx, host);
  if (!found) return std::vector<IP>{};
  return std::move(*found);
}

}  // namespace

bool Private(const IP& ip_in) {
  const Table& t = Ranges();
  IP ip = ip_in;
  ip.zone.clear();
  if (!ip.is4) {
    if (std::optional<std::array<uint8_t, 4>> four = ip.Unmap4()) {
      ip = IPv4((*four)[0], (*four)[1], (*four)[2], (*four)[3]);
    }
  }
  if (!ip.is4) {
    if (t.nat64.Contains(ip)) return Private(FourFrom(ip, 12));
    if (t.compat.Contains(ip)) {
      bool unspecified_or_loopback = true;
      for (size_t i = 0; i < 15; ++i) {
        if (ip.bytes[i] != 0) unspecified_or_loopback = false;
      }
      if (ip.bytes[15] > 1) unspecified_or_loopback = false;
      if (!unspecified_or_loopback) return Private(FourFrom(ip, 12));
    }
    if (t.six_to_four.Contains(ip)) return Private(FourFrom(ip, 2));
    if (t.nat64_local.Contains(ip)) return true;
  }
  for (const Prefix& p : t.ranges) {
    if (p.Contains(ip)) return true;
  }
  return false;
}

bool FakeIP(const IP& ip) {
  IP v = ip;
  if (std::optional<std::array<uint8_t, 4>> four = ip.Unmap4()) {
    v = IPv4((*four)[0], (*four)[1], (*four)[2], (*four)[3]);
  }
  return Ranges().fake.Contains(v);
}

bool PrivateName(std::string_view name_in) {
  std::string name = core::ToLowerASCII(name_in);
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty() || name == "localhost") return true;
  for (std::string_view suffix :
       {".localhost", ".local", ".internal", ".lan", ".home.arpa"}) {
    if (name.ends_with(suffix)) return true;
  }
  return name.find_first_of(".:") == std::string::npos;
}

core::Result<std::vector<IP>> SystemLookup(const core::Context& ctx,
                                           std::string_view host) {
  if (std::optional<core::Error> err = ctx.Err()) return core::Fail(*err);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string name(host);
  int rc = getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    return core::Fail(core::Errorf("lookup %s: %s", name, gai_strerror(rc)));
  }
  std::vector<IP> out;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    std::optional<IP> ip = FromSockaddr(a->ai_addr);
    if (!ip) continue;
    bool seen = false;
    for (const IP& o : out) seen = seen || o == *ip;
    if (!seen) out.push_back(*ip);
  }
  freeaddrinfo(list);
  if (out.empty()) return core::Fail(core::Errorf("lookup %s: no addresses", name));
  return out;
}

core::Result<std::vector<IP>> CheckHost(const core::Context& ctx,
                                        std::string_view host,
                                        const Lookup& lookup) {
  bool literal = false;
  core::Result<std::vector<IP>> found = Resolve(ctx, host, lookup, &literal);
  if (!found || literal) return found;
  for (const IP& ip : *found) {
    if (Private(ip)) return core::Fail(ErrPrivate);
  }
  return found;
}

core::Result<std::vector<IP>> CheckRoute(const core::Context& ctx,
                                         std::string_view host,
                                         const Lookup& lookup, Route route) {
  if (route == RouteDirect) return CheckHost(ctx, host, lookup);
  bool literal = false;
  core::Result<std::vector<IP>> found = Resolve(ctx, host, lookup, &literal);
  if (!found || literal) return found;
  std::vector<IP> open;
  std::vector<IP> open_real;
  bool any_private = false;
  for (const IP& ip : *found) {
    if (Private(ip)) {
      any_private = true;
      continue;
    }
    open.push_back(ip);
    if (!FakeIP(ip)) open_real.push_back(ip);
  }
  if (!any_private) return found;
  if (route == RouteRelay) {
    if (open_real.empty()) return core::Fail(ErrPrivate);
    return open_real;
  }
  return open;
}

core::Result<void> Control(std::string_view network, std::string_view address) {
  std::optional<std::pair<std::string, std::string>> hp = SplitHostPort(address);
  if (!hp) {
    return core::Fail(core::Errorf("%s: address %s: missing port in address",
                                   network, address));
  }
  std::optional<IP> ip = ParseIP(hp->first);
  if (!ip) {
    return core::Fail(core::Errorf("%s: address %s: not an IP address", network,
                                   hp->first));
  }
  if (Private(*ip)) return core::Fail(ErrPrivate);
  return {};
}

}  // namespace lumbra::netguard
