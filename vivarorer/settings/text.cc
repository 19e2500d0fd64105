#include "vivarorer/settings/text.h"

#include "core/utf8.h"

namespace vivarorer::settings {
namespace {

// The length of the white space character at the start of s, or 0.
size_t SpaceAt(std::string_view s) {
  if (s.empty()) return 0;
  size_t len = 0;
  char32_t r = lumbra::core::DecodeRune(s, &len);
  if (r == lumbra::core::kRuneError && len == 1) return 0;
  return IsSpace(r) ? len : 0;
}

// The length of the white space character that ends s, or 0.
size_t SpaceBefore(std::string_view s) {
  // A UTF-8 character is at most four bytes: try each start.
  for (size_t n = 1; n <= 4 && n <= s.size(); ++n) {
    std::string_view tail = s.substr(s.size() - n);
    size_t len = 0;
    char32_t r = lumbra::core::DecodeRune(tail, &len);
    if (len == n && !(r == lumbra::core::kRuneError && len == 1)) {
      return IsSpace(r) ? n : 0;
    }
  }
  return 0;
}

}  // namespace

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (size_t n = SpaceAt(s)) s.remove_prefix(n);
  while (size_t n = SpaceBefore(s)) s.remove_suffix(n);
  return s;
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  size_t start = std::string_view::npos;
  while (i < s.size()) {
    size_t n = SpaceAt(s.substr(i));
    if (n > 0) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
      i += n;
      continue;
    }
    if (start == std::string_view::npos) start = i;
    ++i;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::string_view TrimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace vivarorer::settings
