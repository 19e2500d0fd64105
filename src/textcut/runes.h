// Character classes shared by the cutting and tidying rules of this package.
#ifndef LUMBRA_TEXTCUT_RUNES_H_
#define LUMBRA_TEXTCUT_RUNES_H_

namespace lumbra::textcut {

// True for characters with the Unicode White_Space property.
bool IsSpace(char32_t r);

// True for letters (general category L).
bool IsLetter(char32_t r);

// True for punctuation (general category P).
bool IsPunct(char32_t r);

// True for characters of a script that puts no spaces between words: Han,
// Hiragana, Katakana, Thai, Lao, Khmer, Myanmar and Tibetan.
bool IsUnspacedRune(char32_t r);

// True for a letter, a decimal digit, "'", "-" or U+2019 that is not of an
// unspaced script: the characters that make up a word between spaces.
bool IsWordRune(char32_t r);

}  // namespace lumbra::textcut

#endif  // LUMBRA_TEXTCUT_RUNES_H_
