#include "textcut/script.h"

#include <unicode/uscript.h>

#include <cstdint>

#include "core/utf8.h"
#include "textcut/runes.h"

namespace lumbra::textcut {
namespace {

// Unspaced looks at the characters that begin at these byte offsets only.
constexpr size_t kUnspacedWindow = 4000;

}  // namespace

bool IsCJKRune(char32_t r) {
  if (r < 0x1100)
    return false;  // below Hangul Jamo, the first of these scripts
  UErrorCode status = U_ZERO_ERROR;
  switch (uscript_getScript(static_cast<UChar32>(r), &status)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_HANGUL:
      return true;
    default:
      return false;
  }
}

bool Unspaced(std::string_view text) {
  int64_t unspaced = 0;
  int64_t letters = 0;
  for (size_t i = 0; i < text.size() && i <= kUnspacedWindow;) {
    size_t len;
    char32_t r = core::DecodeRune(text.substr(i), &len);
    if (IsUnspacedRune(r)) {
      ++unspaced;
    } else if (IsLetter(r)) {
      ++letters;
    }
    i += len;
  }
  return unspaced > 0 && 3 * unspaced >= letters;
}

bool MostlyCJK(std::string_view text, int k) {
  int64_t cjk = 0;
  int64_t letters = 0;
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t r = core::DecodeRune(text.substr(i), &len);
    if (IsCJKRune(r)) {
      ++cjk;
    } else if (IsLetter(r)) {
      ++letters;
    }
    i += len;
  }
  return cjk > 0 && static_cast<int64_t>(k) * cjk >= letters;
}

}  // namespace lumbra::textcut
