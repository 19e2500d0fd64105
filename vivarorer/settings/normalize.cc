#include "vivarorer/settings/normalize.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "core/format.h"
#include "core/paths.h"
#include "vivarorer/settings/text.h"

namespace vivarorer::settings {

const lumbra::core::Error ErrNotShared =
    lumbra::core::Error::Sentinel("not a shared setting");

namespace {

using lumbra::core::Errorf;
using lumbra::core::Fail;
using lumbra::core::Result;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// A character no host name may hold.
bool BadHostChar(unsigned char c) {
  if (c < 0x20 || c == 0x7f) return true;
  switch (c) {
    case ' ': case '#': case '/': case '?': case '@': case '\\': case '^':
    case '`': case '{': case '|': case '}': case '%':
      return true;
    default:
      return false;
  }
}

// The lower-cased scheme and the host name of an absolute URL
// "scheme://[user@]host[:port][/path][?query][#fragment]", or nothing when
// the text is not such a URL or its host is empty or malformed.
struct URLHead {
  std::string scheme;
  std::string host;
};

std::optional<URLHead> ParseURLHead(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' &&
        c != '.') {
      return std::nullopt;
    }
  }
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  if (host.starts_with("[")) {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view after = host.substr(close + 1);
    if (!after.empty() && !(after[0] == ':' && IsDigits(after.substr(1)))) {
      return std::nullopt;
    }
    host = host.substr(1, close - 1);
  } else if (size_t c = host.rfind(':'); c != std::string_view::npos) {
    if (!IsDigits(host.substr(c + 1))) return std::nullopt;
    host = host.substr(0, c);
  }
  if (host.empty()) return std::nullopt;
  for (unsigned char c : host) {
    if (BadHostChar(c)) return std::nullopt;
  }
  return URLHead{Lower(scheme), std::string(host)};
}

bool HTTPURL(std::string_view text) {
  auto head = ParseURLHead(text);
  return head && (head->scheme == "http" || head->scheme == "https");
}

bool ProxyURL(std::string_view text) {
  auto head = ParseURLHead(text);
  return head && (head->scheme == "http" || head->scheme == "https" ||
                  head->scheme == "socks5" || head->scheme == "socks5h");
}

// A language tag: parts separated by "-", each 1 to 8 ASCII letters or
// digits, the first 2 or 3 long.
bool ValidLanguage(std::string_view tag) {
  size_t index = 0;
  size_t start = 0;
  while (true) {
    size_t dash = tag.find('-', start);
    std::string_view part = tag.substr(start, dash == std::string_view::npos
                                                  ? std::string_view::npos
                                                  : dash - start);
    if (part.empty() || part.size() > 8) return false;
    if (index == 0 && (part.size() < 2 || part.size() > 3)) return false;
    for (char c : part) {
      if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    if (dash == std::string_view::npos) return true;
    start = dash + 1;
    ++index;
  }
}

Result<std::string> NormalizeEndpoints(std::string_view v) {
  if (v.empty()) return std::string("auto");
  if (v == "auto" || v == "mirror" || v == "official") return std::string(v);
  std::string out;
  for (std::string_view word : Fields(v)) {
    if (!HTTPURL(word)) return Fail(Errorf("endpoint %q: not an http(s) URL", word));
    if (!out.empty()) out += ' ';
    out += TrimTrailingSlashes(word);
  }
  return out;
}

}  // namespace

Result<std::string> Normalize(std::string_view key, std::string_view value) {
  std::string_view v = TrimSpace(value);
  if (key == "models.root") {
    if (v.empty()) return std::string();
    if (!v.starts_with("/")) {
      return Fail(Errorf("model folder %q: not an absolute path", v));
    }
    return lumbra::core::CleanPath(v);
  }
  if (key == "models.backup") {
    std::string word = Lower(v);
    if (word.empty() || word == "0" || word == "no" || word == "off" ||
        word == "false") {
      return std::string("off");
    }
    if (word == "1" || word == "on" || word == "yes" || word == "true") {
      return std::string("on");
    }
    return Fail(Errorf("models.backup %q: want \"on\" or \"off\"", v));
  }
  if (key == "network.proxy") {
    if (v.empty() || v == "direct" || ProxyURL(v)) return std::string(v);
    return Fail(Errorf(
        "proxy %q: want \"\", \"direct\" or an http://, https:// or socks5:// URL",
        v));
  }
  if (key == "general.language") {
    if (v.empty() || ValidLanguage(v)) return std::string(v);
    return Fail(Errorf("language %q: not a BCP-47 tag", v));
  }
  if (key == "network.hfEndpoints") return NormalizeEndpoints(v);
  return Fail(Errorf("%q: %w", key, ErrNotShared));
}

}  // namespace vivarorer::settings
