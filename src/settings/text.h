// Small text rules shared by the sections' normalisation.
#ifndef LUMBRA_SETTINGS_TEXT_H_
#define LUMBRA_SETTINGS_TEXT_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "vivarorer/settings/text.h"

namespace lumbra::settings {

using ::vivarorer::settings::Fields;
using ::vivarorer::settings::TrimSpace;
using ::vivarorer::settings::TrimTrailingSlashes;

// s with the ASCII letters lower-cased.
std::string LowerASCII(std::string_view s);

// value when it is one of allowed (compared exactly), else fallback.
std::string OneOf(const std::string& value,
                  std::initializer_list<std::string_view> allowed,
                  std::string_view fallback = "");

// The entries trimmed, without empty entries and without repeats (the first
// of a repeat stays, the order is kept).
std::vector<std::string> TrimmedUnique(const std::vector<std::string>& entries);

}  // namespace lumbra::settings

#endif  // LUMBRA_SETTINGS_TEXT_H_
