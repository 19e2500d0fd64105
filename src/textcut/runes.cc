#include "textcut/runes.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace lumbra::textcut {

bool IsSpace(char32_t r) { return u_isUWhiteSpace(static_cast<UChar32>(r)); }

bool IsLetter(char32_t r) { return u_isalpha(static_cast<UChar32>(r)); }

bool IsPunct(char32_t r) { return u_ispunct(static_cast<UChar32>(r)); }

bool IsUnspacedRune(char32_t r) {
  if (r < 0x0E00) return false;  // below Thai, the first of these scripts
  UErrorCode status = U_ZERO_ERROR;
  switch (uscript_getScript(static_cast<UChar32>(r), &status)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_THAI:
    case USCRIPT_LAO:
    case USCRIPT_KHMER:
    case USCRIPT_MYANMAR:
    case USCRIPT_TIBETAN:
      return true;
    default:
      return false;
  }
}

bool IsWordRune(char32_t r) {
  if (r == U'\'' || r == U'-' || r == U'\u2019') return true;
  UChar32 c = static_cast<UChar32>(r);
  return (u_isalpha(c) || u_isdigit(c)) && !IsUnspacedRune(r);
}

}  // namespace lumbra::textcut
