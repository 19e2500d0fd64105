#include "netclient/url.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "core/format.h"
#include "core/strings.h"

namespace lumbra::netclient {
namespace {

struct URLDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using URLHandle = std::unique_ptr<CURLU, URLDeleter>;

std::string Part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK || text == nullptr) {
    return "";
  }
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

int URLParts::PortOrDefault() const {
  if (port.empty()) {
    if (scheme == "https") return 443;
    if (scheme == "socks5" || scheme == "socks5h") return 1080;
    return 80;
  }
  int n = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
  if (ec != std::errc() || end != port.data() + port.size()) return 0;
  return n;
}

std::string URLParts::HostField() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return port.empty() ? h : h + ":" + port;
}

std::string URLParts::Canonical() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(PortOrDefault());
}

core::Result<URLParts> ParseURL(std::string_view url) {
  URLHandle u(curl_url());
  if (!u) return core::Fail("netclient: out of memory");
  std::string text(url);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(),
                              CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    return core::Fail(core::Errorf("netclient: parse %q: %s", url,
                                   curl_url_strerror(rc)));
  }
  URLParts p;
  p.scheme = core::ToLowerASCII(Part(u.get(), CURLUPART_SCHEME));
  p.host = Part(u.get(), CURLUPART_HOST);
  if (p.host.size() >= 2 && p.host.front() == '[') {
    p.host = p.host.substr(1, p.host.size() - 2);
  }
  p.port = Part(u.get(), CURLUPART_PORT);
  char* user = nullptr;
  if (curl_url_get(u.get(), CURLUPART_USER, &user, CURLU_URLDECODE) == CURLUE_OK) {
    p.has_user = true;
    p.user = user;
    curl_free(user);
    p.password = Part(u.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
  }
  if (p.host.empty()) return core::Fail(core::Errorf("netclient: no host in %q", url));
  return p;
}

core::Result<std::string> ResolveURL(std::string_view base, std::string_view ref) {
  URLHandle u(curl_url());
  if (!u) return core::Fail("netclient: out of memory");
  std::string b(base);
  std::string r(ref);
  if (curl_url_set(u.get(), CURLUPART_URL, b.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return core::Fail(core::Errorf("netclient: parse %q", base));
  }
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, r.c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
  if (rc != CURLUE_OK) {
    return core::Fail(core::Errorf("netclient: bad redirect %q: %s", ref,
                                   curl_url_strerror(rc)));
  }
  return Part(u.get(), CURLUPART_URL);
}

}  // namespace lumbra::netclient
