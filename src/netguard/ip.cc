#include "netguard/ip.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace lumbra::netguard {
namespace {

constexpr std::array<uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0xff, 0xff};

bool IsMapped(const std::array<uint8_t, 16>& b) {
  return std::memcmp(b.data(), kMappedPrefix.data(), kMappedPrefix.size()) == 0;
}

}  // namespace

std::optional<std::array<uint8_t, 4>> IP::Unmap4() const {
  if (!IsMapped(bytes)) return std::nullopt;
  return std::array<uint8_t, 4>{bytes[12], bytes[13], bytes[14], bytes[15]};
}

std::string IP::String() const {
  char buf[INET6_ADDRSTRLEN];
  if (is4) {
    inet_ntop(AF_INET, bytes.data() + 12, buf, sizeof buf);
    return buf;
  }
  inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf);
  std::string out = buf;
  if (!zone.empty()) out += "%" + zone;
  return out;
}

std::optional<IP> ParseIP(std::string_view text) {
  if (text.empty() || text.size() > 100) return std::nullopt;
  IP ip;
  std::string_view addr = text;
  if (size_t pct = text.find('%'); pct != std::string_view::npos) {
    addr = text.substr(0, pct);
    ip.zone = std::string(text.substr(pct + 1));
    if (ip.zone.empty()) return std::nullopt;
  }
  std::string s(addr);
  if (addr.find(':') == std::string_view::npos) {
    if (!ip.zone.empty()) return std::nullopt;
    in_addr v4{};
    if (inet_pton(AF_INET, s.c_str(), &v4) != 1) return std::nullopt;
    std::memcpy(ip.bytes.data(), kMappedPrefix.data(), kMappedPrefix.size());
    std::memcpy(ip.bytes.data() + 12, &v4, 4);
    ip.is4 = true;
    return ip;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) != 1) return std::nullopt;
  std::memcpy(ip.bytes.data(), &v6, 16);
  return ip;
}

IP IPv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  IP ip;
  std::memcpy(ip.bytes.data(), kMappedPrefix.data(), kMappedPrefix.size());
  ip.bytes[12] = a;
  ip.bytes[13] = b;
  ip.bytes[14] = c;
  ip.bytes[15] = d;
  ip.is4 = true;
  return ip;
}

std::optional<IP> FromSockaddr(const sockaddr* sa, uint16_t* port) {
  if (sa == nullptr) return std::nullopt;
  if (sa->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, sa, sizeof in);
    const auto* b = reinterpret_cast<const uint8_t*>(&in.sin_addr);
    if (port != nullptr) *port = ntohs(in.sin_port);
    return IPv4(b[0], b[1], b[2], b[3]);
  }
  if (sa->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, sa, sizeof in6);
    IP ip;
    std::memcpy(ip.bytes.data(), &in6.sin6_addr, 16);
    if (in6.sin6_scope_id != 0) ip.zone = std::to_string(in6.sin6_scope_id);
    if (port != nullptr) *port = ntohs(in6.sin6_port);
    return ip;
  }
  return std::nullopt;
}

bool Prefix::Contains(const IP& ip) const {
  if (ip.is4 != base.is4) return false;
  int offset = base.is4 ? 96 : 0;
  int total = offset + bits;
  for (int i = 0; i < total; ++i) {
    int byte = i / 8;
    int mask = 0x80 >> (i % 8);
    if ((ip.bytes[byte] & mask) != (base.bytes[byte] & mask)) return false;
  }
  return true;
}

std::optional<Prefix> ParsePrefix(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::optional<IP> ip = ParseIP(text.substr(0, slash));
  if (!ip || !ip->zone.empty()) return std::nullopt;
  std::string_view n = text.substr(slash + 1);
  int bits = -1;
  auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), bits);
  if (ec != std::errc() || end != n.data() + n.size() || n.empty()) {
    return std::nullopt;
  }
  if (bits < 0 || bits > (ip->is4 ? 32 : 128)) return std::nullopt;
  return Prefix{*ip, bits};
}

std::optional<std::pair<std::string, std::string>> SplitHostPort(
    std::string_view address) {
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = address.substr(0, colon);
  std::string_view port = address.substr(colon + 1);
  if (!host.empty() && host.front() == '[') {
    if (host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find_first_of("[]:") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{std::string(host), std::string(port)};
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) {
    return "[" + std::string(host) + "]:" + std::string(port);
  }
  return std::string(host) + ":" + std::string(port);
}

}  // namespace lumbra::netguard
