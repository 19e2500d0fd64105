// White space as the kit's settings values see it: the Unicode white space of
// the "trimmed" and "separated by white space" rules.
#ifndef VIVARORER_SETTINGS_TEXT_H_
#define VIVARORER_SETTINGS_TEXT_H_

#include <string_view>
#include <vector>

#include "core/strings.h"

namespace vivarorer::settings {

// White space and fields as the kernel defines them.
using lumbra::core::Fields;
using lumbra::core::TrimSpace;
inline bool IsSpace(char32_t r) { return lumbra::core::IsSpaceRune(r); }

// s without any trailing "/" characters.
std::string_view TrimTrailingSlashes(std::string_view s);

}  // namespace vivarorer::settings

#endif  // VIVARORER_SETTINGS_TEXT_H_
