#include "vivarorer/hfhub/proxy.h"

#include <cstdlib>
#include <string>

#include "core/format.h"
#include "core/strings.h"
#include "netguard/ip.h"
#include "redact/url_parse.h"
#include "vivarorer/settings/endpoints.h"

namespace vivarorer::hfhub {
namespace {

namespace core = lumbra::core;
namespace netguard = lumbra::netguard;
using lumbra::redact::ParsedURL;
using lumbra::redact::ParseURL;
using lumbra::redact::SerializeURL;

// host:port split into the host without brackets and the port ("" when the
// text has none).
std::pair<std::string, std::string> SplitHost(std::string_view hostport) {
  if (!hostport.empty() && hostport.front() == '[') {
    size_t close = hostport.find(']');
    if (close == std::string_view::npos) return {std::string(hostport), ""};
    std::string host(hostport.substr(1, close - 1));
    std::string_view rest = hostport.substr(close + 1);
    if (rest.starts_with(":")) return {host, std::string(rest.substr(1))};
    return {host, ""};
  }
  size_t colon = hostport.rfind(':');
  if (colon == std::string_view::npos ||
      hostport.find(':') != colon) {  // a bare IPv6 address has no port here
    return {std::string(hostport), ""};
  }
  return {std::string(hostport.substr(0, colon)),
          std::string(hostport.substr(colon + 1))};
}

// A proxy address read as a URL, then with "http://" in front when that fails
// or gives no host (or, with strict_scheme, a scheme that is no proxy's).
std::optional<ParsedURL> ReadProxy(std::string_view text, bool strict_scheme) {
  std::optional<ParsedURL> u = ParseURL(text);
  bool usable = u.has_value() && !u->host.empty();
  if (usable && strict_scheme) {
    usable = u->scheme == "http" || u->scheme == "https" ||
             u->scheme == "socks5" || u->scheme == "socks5h";
  }
  if (usable) return u;
  std::optional<ParsedURL> again = ParseURL("http://" + std::string(text));
  if (again.has_value() && !again->host.empty()) return again;
  return std::nullopt;
}

std::string Getenv2(const char* upper, const char* lower) {
  if (const char* v = std::getenv(upper); v != nullptr && *v != '\0') return v;
  if (const char* v = std::getenv(lower); v != nullptr && *v != '\0') return v;
  return "";
}

// Step 4 of the chooser: the environment's proxy for the request.
core::Result<std::optional<std::string>> FromEnvironment(const ParsedURL& req,
                                                         const std::string& host,
                                                         const std::string& port) {
  std::string proxy;
  if (req.scheme == "https") {
    proxy = Getenv2("HTTPS_PROXY", "https_proxy");
  } else if (req.scheme == "http") {
    proxy = Getenv2("HTTP_PROXY", "http_proxy");
  }
  if (proxy.empty()) return std::nullopt;
  std::string default_port = req.scheme == "https" ? "443" : "80";
  if (NoProxyMatch(Getenv2("NO_PROXY", "no_proxy"), host,
                   port.empty() ? default_port : port)) {
    return std::nullopt;
  }
  std::optional<ParsedURL> u = ReadProxy(proxy, /*strict_scheme=*/true);
  if (!u) {
    return core::Fail(core::Errorf("invalid proxy address %q", proxy));
  }
  return SerializeURL(*u);
}

}  // namespace

bool isLoopback(std::string_view host) {
  if (host == "localhost") return true;
  std::optional<netguard::IP> ip = netguard::ParseIP(host);
  if (!ip) return false;
  if (std::optional<std::array<uint8_t, 4>> four = ip->Unmap4()) {
    return (*four)[0] == 127;
  }
  static const netguard::IP kLoop6 = *netguard::ParseIP("::1");
  netguard::IP bare = *ip;
  bare.zone.clear();
  return bare == kLoop6;
}

std::optional<std::string> FixedProxy(std::string_view setting) {
  std::string_view s = core::TrimSpace(setting);
  if (s.empty() || s == "direct") return std::nullopt;
  std::optional<ParsedURL> u = ReadProxy(s, /*strict_scheme=*/false);
  if (!u) return std::nullopt;
  return SerializeURL(*u);
}

bool NoProxyMatch(std::string_view no_proxy, std::string_view host_in,
                  std::string_view port) {
  std::string host = core::ToLowerASCII(host_in);
  if (!host.empty() && host.back() == '.') host.pop_back();
  std::optional<netguard::IP> host_ip = netguard::ParseIP(host);
  size_t start = 0;
  while (start <= no_proxy.size()) {
    size_t comma = no_proxy.find(',', start);
    if (comma == std::string_view::npos) comma = no_proxy.size();
    std::string entry =
        core::ToLowerASCII(core::TrimSpace(no_proxy.substr(start, comma - start)));
    start = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      std::optional<netguard::Prefix> net = netguard::ParsePrefix(entry);
      if (net && host_ip && net->Contains(*host_ip)) return true;
      continue;
    }
    if (std::optional<netguard::IP> ip = netguard::ParseIP(entry)) {
      if (host_ip && *host_ip == *ip) return true;
      continue;
    }
    auto [name, entry_port] = SplitHost(entry);
    if (std::optional<netguard::IP> ip = netguard::ParseIP(name)) {
      if (host_ip && *host_ip == *ip && (entry_port.empty() || entry_port == port)) {
        return true;
      }
      continue;
    }
    if (!entry_port.empty() && entry_port != port) continue;
    if (name.starts_with("*.")) name.erase(0, 1);
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty()) continue;
    if (name.front() == '.') {
      if (host.ends_with(name)) return true;
      continue;
    }
    if (host == name || host.ends_with("." + name)) return true;
  }
  return false;
}

ProxyChooser proxyFunc(std::string_view setting_in) {
  std::string setting(core::TrimSpace(setting_in));
  std::optional<std::string> fixed = FixedProxy(setting);
  bool direct = setting == "direct";
  return [fixed, direct](std::string_view url)
             -> core::Result<std::optional<std::string>> {
    std::optional<ParsedURL> req = ParseURL(url);
    if (!req) return std::nullopt;
    auto [host, port] = SplitHost(req->host);
    if (direct || isLoopback(host)) return std::nullopt;
    if (fixed) return fixed;
    return FromEnvironment(*req, host, port);
  };
}

std::string DescribeProxy(std::string_view setting) {
  std::string url = std::string(settings::kOfficialEndpoint) + "/";
  core::Result<std::optional<std::string>> chosen = proxyFunc(setting)(url);
  if (!chosen || !chosen->has_value()) return "";
  std::optional<ParsedURL> u = ParseURL(**chosen);
  if (!u) return "";
  if (u->has_password) u->password = "xxxxx";
  return SerializeURL(*u);
}

}  // namespace vivarorer::hfhub
