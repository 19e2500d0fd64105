// Which writing systems a text is mainly written in.
#ifndef LUMBRA_TEXTCUT_SCRIPT_H_
#define LUMBRA_TEXTCUT_SCRIPT_H_

#include <string_view>

namespace lumbra::textcut {

// True when r is of a CJK script: Han, Hiragana, Katakana or Hangul.
bool IsCJKRune(char32_t r);

// True when the text is written mainly in scripts without spaces between
// words (Han, Hiragana, Katakana, Thai, Lao, Khmer, Myanmar, Tibetan): among
// the characters that begin in its first 4000 bytes there is at least one of
// those scripts, and three times their number is at least the number of the
// other letters.
bool Unspaced(std::string_view text);

// True when the text has CJK characters and k times their number is at least
// the number of its other letters.
bool MostlyCJK(std::string_view text, int k);

}  // namespace lumbra::textcut

#endif  // LUMBRA_TEXTCUT_SCRIPT_H_
