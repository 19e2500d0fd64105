#include "urls/urls.h"

#include <string>
#include <string_view>

namespace lumbra::urls {
namespace {

// Which part of a URL a text is escaped or unescaped for; each allows its own
// reserved characters unescaped.
enum class Part { kPath, kUserPassword, kQueryComponent, kFragment, kHost, kZone };

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}

bool IsHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

unsigned char Unhex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// True when c must be written as "%XX" in the given part.
bool ShouldEscape(unsigned char c, Part part) {
  if (IsAlnum(c)) return false;
  if (part == Part::kHost || part == Part::kZone) {
    // Sub-delimiters, the port's colon, IPv6 brackets, and the few
    // characters a host cannot percent-encode anyway.
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*':
      case '+': case ',': case ';': case '=': case ':': case '[': case ']':
      case '<': case '>': case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';':
    case '=': case '?': case '@':
      switch (part) {
        case Part::kPath:
          return c == '?';
        case Part::kUserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Part::kQueryComponent:
          return true;
        case Part::kFragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (part == Part::kFragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string Escape(std::string_view s, Part part) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (!ShouldEscape(c, part)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && part == Part::kQueryComponent) {
      out += '+';
    } else {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 15];
    }
  }
  return out;
}

// Decodes the percent escapes of s for the given part; nullopt for a
// malformed escape, an escaped ASCII byte in a host (other than "%25"), or a
// character a host may not hold.
std::optional<std::string> Unescape(std::string_view s, Part part) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return std::nullopt;
      }
      std::string_view escape = s.substr(i, 3);
      if (part == Part::kHost && Unhex(s[i + 1]) < 8 && escape != "%25") {
        return std::nullopt;
      }
      if (part == Part::kZone) {
        unsigned char v = Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]);
        if (escape != "%25" && v != ' ' && ShouldEscape(v, Part::kHost)) {
          return std::nullopt;
        }
      }
      i += 3;
      continue;
    }
    if ((part == Part::kHost || part == Part::kZone) && c < 0x80 &&
        ShouldEscape(c, part)) {
      return std::nullopt;
    }
    ++i;
  }
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      out += static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
      i += 2;
    } else if (c == '+' && part == Part::kQueryComponent) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// True when s needs no further escaping for the part: it may be written
// out as it stands.
bool ValidEncoded(std::string_view s, Part part) {
  for (unsigned char c : s) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*':
      case '+': case ',': case ';': case '=': case ':': case '@':
      case '[': case ']': case '%':
        break;
      default:
        if (ShouldEscape(c, part)) return false;
    }
  }
  return true;
}

bool HasControlByte(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Splits "scheme:rest". No scheme (an empty one) when the text does not
// begin with one; nullopt when it begins with ":".
std::optional<std::pair<std::string, std::string_view>> SplitScheme(
    std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return std::pair{std::string(), text};
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::nullopt;
      std::string scheme(text.substr(0, i));
      for (char& ch : scheme) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      }
      return std::pair{scheme, text.substr(i + 1)};
    }
    return std::pair{std::string(), text};
  }
  return std::pair{std::string(), text};
}

bool ValidUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$':
      case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;  // also every byte of a non-ASCII character
    }
  }
  return true;
}

// "" or ":" followed by digits only.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (!ValidOptionalPort(host.substr(close + 1))) return std::nullopt;
    // "%25" opens an IPv6 zone, which may escape more than a host may.
    size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto h1 = Unescape(host.substr(0, zone), Part::kHost);
      auto h2 = Unescape(host.substr(zone, close - zone), Part::kZone);
      auto h3 = Unescape(host.substr(close), Part::kHost);
      if (!h1 || !h2 || !h3) return std::nullopt;
      return *h1 + *h2 + *h3;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!ValidOptionalPort(host.substr(colon))) return std::nullopt;
  }
  return Unescape(host, Part::kHost);
}

bool ParseAuthority(std::string_view authority, ParsedURL& url) {
  size_t at = authority.rfind('@');
  auto host = ParseHost(at == std::string_view::npos
                            ? authority
                            : authority.substr(at + 1));
  if (!host) return false;
  url.host = std::move(*host);
  if (at == std::string_view::npos) return true;
  std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return false;
  url.has_user = true;
  size_t colon = userinfo.find(':');
  auto name = Unescape(userinfo.substr(0, colon), Part::kUserPassword);
  if (!name) return false;
  url.username = std::move(*name);
  if (colon != std::string_view::npos) {
    auto password = Unescape(userinfo.substr(colon + 1), Part::kUserPassword);
    if (!password) return false;
    url.has_password = true;
    url.password = std::move(*password);
  }
  return true;
}

bool ParseWithoutFragment(std::string_view text, ParsedURL& url) {
  if (HasControlByte(text)) return false;
  if (text == "*") {
    url.path = url.raw_path = "*";
    return true;
  }
  auto scheme = SplitScheme(text);
  if (!scheme) return false;
  url.scheme = std::move(scheme->first);
  std::string_view rest = scheme->second;

  size_t question = rest.find('?');
  if (!rest.empty() && rest.back() == '?' && question == rest.size() - 1) {
    url.force_query = true;
    rest.remove_suffix(1);
  } else if (question != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  if (!rest.starts_with('/')) {
    if (!url.scheme.empty()) {
      url.opaque = std::string(rest);  // a rootless path: "mailto:x"
      return true;
    }
    // A relative reference's first segment cannot hold a colon, which
    // would read as a scheme.
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) return false;
  }

  if ((!url.scheme.empty() || !rest.starts_with("///")) &&
      rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (!ParseAuthority(authority, url)) return false;
  } else if (!url.scheme.empty() && rest.starts_with('/')) {
    url.omit_host = true;
  }

  auto path = Unescape(rest, Part::kPath);
  if (!path) return false;
  url.path = std::move(*path);
  url.raw_path = std::string(rest);
  return true;
}

}  // namespace

std::optional<ParsedURL> ParseURL(std::string_view text) {
  ParsedURL url;
  size_t hash = text.find('#');
  std::string_view fragment;
  if (hash != std::string_view::npos) {
    fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  if (!ParseWithoutFragment(text, url)) return std::nullopt;
  if (!fragment.empty()) {
    auto decoded = Unescape(fragment, Part::kFragment);
    if (!decoded) return std::nullopt;
    url.fragment = std::move(*decoded);
    url.raw_fragment = std::string(fragment);
  }
  return url;
}

std::string SerializeURL(const ParsedURL& url) {
  std::string out;
  if (!url.scheme.empty()) {
    out += url.scheme;
    out += ':';
  }
  if (!url.opaque.empty()) {
    out += url.opaque;
  } else {
    if (!url.scheme.empty() || !url.host.empty() || url.has_user) {
      if (!(url.omit_host && url.host.empty() && !url.has_user)) {
        if (!url.host.empty() || !url.path.empty() || url.has_user) out += "//";
        if (url.has_user) {
          out += Escape(url.username, Part::kUserPassword);
          if (url.has_password) {
            out += ':';
            out += Escape(url.password, Part::kUserPassword);
          }
          out += '@';
        }
        out += Escape(url.host, Part::kHost);
      }
    }
    std::string path = url.path == "*" ? "*"
                       : ValidEncoded(url.raw_path, Part::kPath)
                           ? url.raw_path
                           : Escape(url.path, Part::kPath);
    if (!path.empty() && path[0] != '/' && !url.host.empty()) out += '/';
    if (out.empty()) {
      // A colon in the first segment would read as a scheme.
      std::string_view segment = std::string_view(path).substr(0, path.find('/'));
      if (segment.find(':') != std::string_view::npos) out += "./";
    }
    out += path;
  }
  if (url.force_query || !url.raw_query.empty()) {
    out += '?';
    out += url.raw_query;
  }
  if (!url.fragment.empty()) {
    out += '#';
    out += ValidEncoded(url.raw_fragment, Part::kFragment)
               ? url.raw_fragment
               : Escape(url.fragment, Part::kFragment);
  }
  return out;
}

std::optional<std::string> QueryUnescape(std::string_view text) {
  return Unescape(text, Part::kQueryComponent);
}

}  // namespace lumbra::urls

namespace lumbra::urls {
namespace {

// RFC 3986 section 5.2.4 on a path as written.
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      size_t slash = out.rfind('/');
      out.resize(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      size_t next = in.find('/', in.starts_with('/') ? 1 : 0);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

bool HasAuthority(const ParsedURL& u) { return !u.host.empty() || u.has_user; }

void CopyAuthority(const ParsedURL& from, ParsedURL& to) {
  to.has_user = from.has_user;
  to.username = from.username;
  to.has_password = from.has_password;
  to.password = from.password;
  to.host = from.host;
  to.omit_host = from.omit_host;
}

void CopyQuery(const ParsedURL& from, ParsedURL& to) {
  to.raw_query = from.raw_query;
  to.force_query = from.force_query;
}

// Sets both forms of the path from its written form; nullopt when its escapes
// do not decode (they decoded in the parts it was made of, so this holds).
bool SetRawPath(ParsedURL& u, std::string raw) {
  auto decoded = Unescape(raw, Part::kPath);
  if (!decoded) return false;
  u.path = std::move(*decoded);
  u.raw_path = std::move(raw);
  return true;
}

}  // namespace

std::optional<ParsedURL> Resolve(const ParsedURL& base, const ParsedURL& ref) {
  ParsedURL t;
  if (!ref.scheme.empty()) {
    t = ref;
    if (t.opaque.empty() && !SetRawPath(t, RemoveDotSegments(ref.raw_path))) {
      return std::nullopt;
    }
    return t;
  }
  if (base.scheme.empty() || !base.opaque.empty()) return std::nullopt;
  t.scheme = base.scheme;
  std::string raw;
  if (HasAuthority(ref)) {
    CopyAuthority(ref, t);
    raw = RemoveDotSegments(ref.raw_path);
    CopyQuery(ref, t);
  } else {
    CopyAuthority(base, t);
    if (ref.raw_path.empty()) {
      raw = base.raw_path;
      if (!ref.raw_query.empty() || ref.force_query) {
        CopyQuery(ref, t);
      } else {
        CopyQuery(base, t);
      }
    } else {
      if (ref.raw_path.starts_with('/')) {
        raw = RemoveDotSegments(ref.raw_path);
      } else {
        std::string merged;
        if (HasAuthority(base) && base.raw_path.empty()) {
          merged = "/" + ref.raw_path;
        } else {
          size_t slash = base.raw_path.rfind('/');
          merged = slash == std::string::npos
                       ? ref.raw_path
                       : base.raw_path.substr(0, slash + 1) + ref.raw_path;
        }
        raw = RemoveDotSegments(merged);
      }
      CopyQuery(ref, t);
    }
  }
  if (!SetRawPath(t, std::move(raw))) return std::nullopt;
  if (HasAuthority(t)) t.omit_host = false;
  t.fragment = ref.fragment;
  t.raw_fragment = ref.raw_fragment;
  return t;
}

std::string Hostname(const ParsedURL& url) {
  std::string_view h = url.host;
  if (h.starts_with('[')) {
    size_t close = h.find(']');
    if (close != std::string_view::npos) return std::string(h.substr(1, close - 1));
  }
  size_t colon = h.rfind(':');
  if (colon != std::string_view::npos) h = h.substr(0, colon);
  return std::string(h);
}

std::string Port(const ParsedURL& url) {
  std::string_view h = url.host;
  size_t close = h.starts_with('[') ? h.find(']') : 0;
  if (close == std::string_view::npos) return {};
  size_t colon = h.find(':', close);
  if (colon == std::string_view::npos) return {};
  return std::string(h.substr(colon + 1));
}

}  // namespace lumbra::urls
