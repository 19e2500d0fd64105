// Code point helpers of the transcript package.
#ifndef LUMBRA_TRANSCRIPT_RUNES_INTERNAL_H_
#define LUMBRA_TRANSCRIPT_RUNES_INTERNAL_H_

#include <string>
#include <string_view>

namespace lumbra::transcript::internal {

std::u32string Decode(std::string_view s);
std::string Encode(std::u32string_view r);
bool IsBlank(char32_t r);
// True when r is one of the code points of set.
inline bool In(std::u32string_view set, char32_t r) {
  return set.find(r) != std::u32string_view::npos;
}
bool IsLetterOrDigit(char32_t r);
bool IsUpper(char32_t r);
char32_t Lower(char32_t r);
// The text lower-cased code point by code point.
std::string LowerText(std::string_view s);
// The text without blanks (Unicode white space) at either end.
std::u32string_view TrimRunes(std::u32string_view r);
std::string Trim(std::string_view s);
// The number of letters and decimal digits.
int CountLetters(std::u32string_view r);

}  // namespace lumbra::transcript::internal

#endif  // LUMBRA_TRANSCRIPT_RUNES_INTERNAL_H_
