#include "settings/text.h"

#include <algorithm>

namespace lumbra::settings {

std::string LowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string OneOf(const std::string& value,
                  std::initializer_list<std::string_view> allowed,
                  std::string_view fallback) {
  for (std::string_view a : allowed) {
    if (value == a) return value;
  }
  return std::string(fallback);
}

std::vector<std::string> TrimmedUnique(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const std::string& e : entries) {
    std::string t(TrimSpace(e));
    if (t.empty() || std::find(out.begin(), out.end(), t) != out.end()) continue;
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace lumbra::settings
