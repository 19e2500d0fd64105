#include "redact/redact.h"

#include <optional>
#include <string>
#include <utility>

#include "redact/names.h"
#include "redact/rules.h"
#include "urls/urls.h"

namespace lumbra::redact {
namespace {

unsigned char Lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// The query with the values of secret parameters replaced; true in second
// when any part changed.
std::pair<std::string, bool> RedactQuery(std::string_view query) {
  std::string out;
  bool changed = false;
  size_t begin = 0;
  while (true) {
    size_t amp = query.find('&', begin);
    std::string_view part = query.substr(
        begin, amp == std::string_view::npos ? std::string_view::npos : amp - begin);
    size_t eq = part.find('=');
    std::string_view raw_name = part.substr(0, eq);
    std::optional<std::string> decoded = urls::QueryUnescape(raw_name);
    std::string name = decoded ? std::move(*decoded) : std::string(raw_name);
    for (char& c : name) c = static_cast<char>(Lower(c));
    if (eq != std::string_view::npos && IsSecretName(name) &&
        part.substr(eq + 1) != kRedacted) {
      out.append(part.substr(0, eq + 1));
      out.append(kRedacted);
      changed = true;
    } else {
      out.append(part);
    }
    if (amp == std::string_view::npos) break;
    out += '&';
    begin = amp + 1;
  }
  return {std::move(out), changed};
}

// The user information of a URL that does not parse, masked as the parsed
// form would be: "user:REDACTED@" or "REDACTED@". Such a URL is usually one
// with a bad port or escape, and its password must not reach a log either.
std::string MaskRawUserinfo(std::string_view text) {
  size_t sep = text.find("://");
  if (sep == std::string_view::npos) return std::string(text);
  size_t begin = sep + 3;
  size_t authority_end = text.find_first_of("/?#", begin);
  if (authority_end == std::string_view::npos) authority_end = text.size();
  std::string_view authority = text.substr(begin, authority_end - begin);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  std::string_view userinfo = authority.substr(0, at);
  size_t colon = userinfo.find(':');
  std::string out(text.substr(0, begin));
  if (colon != std::string_view::npos) out.append(userinfo.substr(0, colon + 1));
  out.append(kRedacted);
  out.append(text.substr(begin + at));
  return out;
}

// The values of secret parameters in the query of a URL that does not
// parse, masked as the parsed form would be: all 24 names count in a URL's
// query, and the free-text rules alone would let "key", "code", "pin" and
// "auth" through.
std::string MaskRawQuery(std::string_view text) {
  size_t hash = text.find('#');
  size_t question = text.substr(0, hash).find('?');
  if (question == std::string_view::npos) return std::string(text);
  size_t query_end = hash == std::string_view::npos ? text.size() : hash;
  auto [query, changed] = RedactQuery(text.substr(question + 1, query_end - question - 1));
  if (!changed) return std::string(text);
  std::string out(text.substr(0, question + 1));
  out += query;
  out.append(text.substr(query_end));
  return out;
}

}  // namespace

std::string Text(std::string_view text) {
  if (text.empty()) return std::string();
  std::string out = ApplyURLRule(text, [](std::string_view url) { return URL(url); });
  return ApplyFreeTextRules(out);
}

std::string URL(std::string_view text) {
  std::optional<urls::ParsedURL> url = urls::ParseURL(text);
  if (!url) return ApplyFreeTextRules(MaskRawQuery(MaskRawUserinfo(text)));
  if (url->scheme.empty()) return Text(text);
  bool changed = false;
  if (url->has_user) {
    if (url->has_password) {
      url->password = std::string(kRedacted);
    } else {
      url->username = std::string(kRedacted);
    }
    changed = true;
  }
  if (!url->raw_query.empty()) {
    auto [query, query_changed] = RedactQuery(url->raw_query);
    if (query_changed) {
      url->raw_query = std::move(query);
      changed = true;
    }
  }
  if (!changed) return std::string(text);
  return urls::SerializeURL(*url);
}

}  // namespace lumbra::redact
