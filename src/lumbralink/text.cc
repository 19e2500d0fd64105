#include "lumbralink/text.h"

#include "core/utf8.h"

namespace lumbra::lumbralink {

size_t FindFold(std::string_view s, std::string_view needle) {
  if (needle.size() > s.size()) return std::string_view::npos;
  auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (size_t i = 0; i + needle.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && lower(s[i + k]) == lower(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace lumbra::lumbralink
