// Character classes and case mapping shared by the search text code.
#ifndef LUMBRA_SEARCH_RUNES_H_
#define LUMBRA_SEARCH_RUNES_H_

#include <string>
#include <string_view>
#include <vector>

namespace lumbra::search {

// The text with every character mapped to its Unicode lower case, one
// character at a time; invalid UTF-8 becomes U+FFFD.
std::string lowerText(std::string_view text);

// True for letters (Unicode general category L).
bool isUnicodeLetter(char32_t r);

// True for decimal digits (Unicode general category Nd).
bool isUnicodeDigit(char32_t r);

// True for characters of the Han script.
bool isHan(char32_t r);

// The text split into its characters, each as the UTF-8 bytes it occupies
// (an invalid byte counts as one character).
std::vector<std::string_view> splitChars(std::string_view text);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_RUNES_H_
