// IP addresses as the address guard judges them: parsed from text (IPv4,
// IPv6 with an optional zone), written back, and compared with prefixes.
#ifndef LUMBRA_NETGUARD_IP_H_
#define LUMBRA_NETGUARD_IP_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace lumbra::netguard {

// One address. An IPv4 address is held in its IPv4-mapped IPv6 form with
// is4 set, so that both families share one byte layout.
struct IP {
  std::array<uint8_t, 16> bytes{};
  bool is4 = false;   // written as a dotted IPv4 address
  std::string zone;   // the IPv6 zone after "%", or ""

  // Dotted IPv4, or the RFC 5952 IPv6 text with "%zone" when there is one.
  std::string String() const;
  // The IPv4 address when this is IPv4 or IPv4-mapped IPv6 (::ffff:a.b.c.d).
  std::optional<std::array<uint8_t, 4>> Unmap4() const;

  friend bool operator==(const IP&, const IP&) = default;
};

// The address written in text: dotted IPv4 (four decimal parts), or IPv6 with
// an optional "%zone"; no brackets. nullopt for anything else.
std::optional<IP> ParseIP(std::string_view text);

// The IPv4 address a.b.c.d.
IP IPv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

// The address of a socket address of family AF_INET or AF_INET6, with the
// port in *port when port is given; nullopt for other families.
std::optional<IP> FromSockaddr(const sockaddr* sa, uint16_t* port = nullptr);

// A network: an address and a prefix length counted in the address's own
// family (0-32 for IPv4, 0-128 for IPv6).
struct Prefix {
  IP base;
  int bits = 0;

  // True when ip is of the prefix's family and its first bits match.
  bool Contains(const IP& ip) const;
};

// "a.b.c.d/n" or "x:y::/n"; nullopt when either part does not parse.
std::optional<Prefix> ParsePrefix(std::string_view text);

// "host:port" split, with the brackets of "[v6]:port" removed; nullopt when
// the text has no port or its brackets do not close.
std::optional<std::pair<std::string, std::string>> SplitHostPort(
    std::string_view address);

// host and port joined, an IPv6 host (any host with ":") in brackets.
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace lumbra::netguard

#endif  // LUMBRA_NETGUARD_IP_H_
