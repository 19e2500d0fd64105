// Small text helpers of the link reader and writer.
#ifndef LUMBRA_LUMBRALINK_TEXT_H_
#define LUMBRA_LUMBRALINK_TEXT_H_

#include <string>
#include <string_view>

namespace lumbra::lumbralink {

// True for the code points Unicode counts as white space (ASCII space, tab,
// line ends, NEL, no-break space and the Z categories).
bool IsSpaceRune(char32_t r);

// s without leading and trailing white space.
std::string_view TrimSpace(std::string_view s);

// s with ASCII letters lower-cased.
std::string AsciiLower(std::string_view s);

// The offset of the first place where `needle` (ASCII) occurs in s without
// regard to ASCII case, or npos.
size_t FindFold(std::string_view s, std::string_view needle);

}  // namespace lumbra::lumbralink

#endif  // LUMBRA_LUMBRALINK_TEXT_H_
