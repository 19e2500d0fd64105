// Small text helpers on UTF-8 strings.
#ifndef LUMBRA_CORE_STRINGS_H_
#define LUMBRA_CORE_STRINGS_H_

#include <string>
#include <string_view>
#include <vector>

namespace lumbra::core {

// True for Unicode white space: the ASCII spaces, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool IsSpaceRune(char32_t r);

// s without white space at either end.
std::string_view TrimSpace(std::string_view s);

// s without ASCII white space (" \t\n\v\f\r") at either end; U+00A0 stays.
std::string_view TrimASCII(std::string_view s);

// The runs of s that hold no white space, in order; none for a blank s.
std::vector<std::string_view> Fields(std::string_view s);

// True when a and b are equal with ASCII letters compared without case.
bool EqualFoldASCII(std::string_view a, std::string_view b);

// s with ASCII letters in lower case.
std::string ToLowerASCII(std::string_view s);

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_STRINGS_H_
