#include "library/ingest/text_rules_internal.h"

#include "core/strings.h"
#include "core/utf8.h"

namespace lumbra::library {

std::string foldSpaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_space = false;
  while (!s.empty()) {
    size_t n = 0;
    char32_t r = core::DecodeRune(s, &n);
    if (n == 0) n = 1;
    if (core::IsSpaceRune(r)) {
      if (!in_space) out.push_back(' ');
      in_space = true;
    } else {
      out.append(s.substr(0, n));
      in_space = false;
    }
    s.remove_prefix(n);
  }
  return out;
}

std::string cutChars(std::string_view s, size_t limit, bool ellipsis) {
  if (core::RuneCount(s) <= limit) return std::string(s);
  std::string out(core::TrimSpace(core::RunePrefix(s, limit)));
  if (ellipsis) out += "…";
  return out;
}

}  // namespace lumbra::library
