// The normal form of search and index text, and the form in which texts are
// written into a library's keyword index.
#ifndef LUMBRA_SEARCH_TEXT_H_
#define LUMBRA_SEARCH_TEXT_H_

#include <string>
#include <string_view>

namespace lumbra::search {

// The text in Unicode normalisation form NFKC, then with every character in
// its Unicode lower case: "ＡＢＣ①" gives "abc1". Invalid UTF-8 is replaced
// by U+FFFD first.
std::string NormalizeText(std::string_view text);

// True for characters of the Unicode scripts Han, Hiragana, Katakana and
// Hangul.
bool IsCJK(char32_t r);

// NormalizeText of the text with every run of CJK characters written as a
// space, then each overlapping pair of the run followed by a space, then the
// run's last character followed by a space; other characters are unchanged.
// "红色花朵" gives " 红色 色花 花朵 朵 ", "Red 红色" gives "red  红色 色 ".
// Every CJK character thus begins at least one token of the index.
std::string SegmentBigrams(std::string_view text);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_TEXT_H_
