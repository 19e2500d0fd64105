// White space as the kit's settings values see it: the Unicode white space of
// the "trimmed" and "separated by white space" rules.
#ifndef VIVARORER_SETTINGS_TEXT_H_
#define VIVARORER_SETTINGS_TEXT_H_

#include <string_view>
#include <vector>

namespace vivarorer::settings {

// True for the Unicode white space characters (the ASCII ones, U+0085, U+00A0
// and the space separators, line and paragraph separators).
bool IsSpace(char32_t r);

// s without white space at either end.
std::string_view TrimSpace(std::string_view s);

// The runs of s that contain no white space, in order; none for a blank s.
std::vector<std::string_view> Fields(std::string_view s);

// s without any trailing "/" characters.
std::string_view TrimTrailingSlashes(std::string_view s);

}  // namespace vivarorer::settings

#endif  // VIVARORER_SETTINGS_TEXT_H_
