// Small text helpers of the link reader and writer.
#ifndef LUMBRA_LUMBRALINK_TEXT_H_
#define LUMBRA_LUMBRALINK_TEXT_H_

#include <string>
#include <string_view>

#include "core/strings.h"

namespace lumbra::lumbralink {

using core::IsSpaceRune;
using core::TrimSpace;
inline std::string AsciiLower(std::string_view s) { return core::ToLowerASCII(s); }

// The offset of the first place where `needle` (ASCII) occurs in s without
// regard to ASCII case, or npos.
size_t FindFold(std::string_view s, std::string_view needle);

}  // namespace lumbra::lumbralink

#endif  // LUMBRA_LUMBRALINK_TEXT_H_
