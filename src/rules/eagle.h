// Rules of smart folders imported from another application, kept in that
// application's form ({"conditions": [...]}) and converted each time they
// are read. A condition without a counterpart here stays raw: shown, never
// evaluated.
#ifndef LUMBRA_RULES_EAGLE_H_
#define LUMBRA_RULES_EAGLE_H_

#include <string>
#include <string_view>

#include "rules/rule.h"

namespace lumbra::rules {

// Converts the JSON of the "eagle" member. Bytes that cannot be read give
// the empty "all" group and "rules: Eagle conditions: %w".
Decoded FromEagle(std::string_view data, const FolderResolver& resolve);

// The readable form of a raw condition: "tags union poster, print", or its
// JSON text when it cannot be read as a condition.
std::string RawText(const Rule& rule);

}  // namespace lumbra::rules

#endif  // LUMBRA_RULES_EAGLE_H_
