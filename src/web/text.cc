#include "web/text.h"

#include <unicode/uchar.h>

#include "core/strings.h"
#include "core/utf8.h"
#include "urls/urls.h"

namespace lumbra::web {

std::string Resolve(std::string_view base, std::string_view ref) {
  ref = core::TrimSpace(ref);
  if (ref.empty()) return {};
  auto r = urls::ParseURL(ref);
  if (!r) return {};
  std::optional<urls::ParsedURL> out;
  if (base.empty()) {
    out = std::move(r);
  } else {
    auto b = urls::ParseURL(base);
    if (!b) return {};
    out = urls::Resolve(*b, *r);
  }
  if (!out || (out->scheme != "http" && out->scheme != "https")) return {};
  return urls::SerializeURL(*out);
}

bool OneOf(std::string_view s, std::initializer_list<std::string_view> list) {
  for (std::string_view x : list) {
    if (s == x) return true;
  }
  return false;
}

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

std::string Clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t r = core::DecodeRune(text.substr(i), &len);
    if (core::IsSpaceRune(r)) {
      space = true;
    } else {
      if (space && !out.empty()) out += ' ';
      space = false;
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string TitleKey(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t r = core::DecodeRune(text.substr(i), &len);
    i += len;
    if (r == core::kRuneError && len == 1) continue;
    if (u_isalpha(static_cast<UChar32>(r)) || u_isdigit(static_cast<UChar32>(r))) {
      core::AppendUTF8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(r))));
    }
  }
  return out;
}

}  // namespace lumbra::web
