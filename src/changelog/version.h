// The order of version texts: Semantic Versioning 2.0.0 precedence, lenient
// about a leading "v", missing parts and parts that are not numbers.
#ifndef LUMBRA_CHANGELOG_VERSION_H_
#define LUMBRA_CHANGELOG_VERSION_H_

#include <string_view>

namespace lumbra::changelog {

// -1, 0 or 1 as a is older than, equal to or newer than b. Build metadata
// ("+...") is ignored; a release is newer than its pre-releases; a missing or
// unreadable number counts as 0.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace lumbra::changelog

#endif  // LUMBRA_CHANGELOG_VERSION_H_
