#include "search/fields.h"

#include "core/strings.h"
#include "core/utf8.h"

namespace lumbra::search {

std::vector<std::string> Fields(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  bool quoted = false;
  while (!text.empty()) {
    size_t n = 0;
    char32_t r = core::DecodeRune(text, &n);
    text.remove_prefix(n);
    if (r == U'"') {
      quoted = !quoted;
      word.push_back('"');
    } else if (!quoted && core::IsSpaceRune(r)) {
      if (!word.empty()) out.push_back(std::move(word));
      word.clear();
    } else {
      core::AppendUTF8(word, r);
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

}  // namespace lumbra::search
