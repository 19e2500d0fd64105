// UTF-8 decoding and encoding of single code points.
#ifndef LUMBRA_CORE_UTF8_H_
#define LUMBRA_CORE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace lumbra::core {

inline constexpr char32_t kRuneError = 0xFFFD;

// Decodes the code point at the start of s and stores its length in *len.
// Invalid or truncated input gives kRuneError with *len 1 (0 for empty s).
char32_t DecodeRune(std::string_view s, size_t* len);

// Appends the UTF-8 form of r; surrogates and values past U+10FFFF append U+FFFD.
void AppendUTF8(std::string& out, char32_t r);

// The number of code points of s (an invalid byte counts as one).
size_t RuneCount(std::string_view s);

// The first n code points of s.
std::string_view RunePrefix(std::string_view s, size_t n);

// True when s is well-formed UTF-8.
bool ValidUTF8(std::string_view s);

// s with each invalid byte replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_UTF8_H_
