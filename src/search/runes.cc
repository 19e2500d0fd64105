#include "search/runes.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "core/utf8.h"

namespace lumbra::search {

std::string lowerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    size_t n = 0;
    char32_t r = core::DecodeRune(text, &n);
    core::AppendUTF8(out,
                     static_cast<char32_t>(u_tolower(static_cast<UChar32>(r))));
    text.remove_prefix(n);
  }
  return out;
}

bool isUnicodeLetter(char32_t r) {
  return (U_GET_GC_MASK(static_cast<UChar32>(r)) & U_GC_L_MASK) != 0;
}

bool isUnicodeDigit(char32_t r) {
  return u_charType(static_cast<UChar32>(r)) == U_DECIMAL_DIGIT_NUMBER;
}

bool isHan(char32_t r) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(r), &status) == USCRIPT_HAN &&
         U_SUCCESS(status);
}

std::vector<std::string_view> splitChars(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t n = 0;
    core::DecodeRune(text, &n);
    out.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

}  // namespace lumbra::search
