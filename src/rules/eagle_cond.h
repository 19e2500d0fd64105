// The conversion of one condition of an imported smart folder, and the
// readers of its parts, shared by FromEagle and RawText. Internal to the
// package (it brings in the full JSON header).
#ifndef LUMBRA_RULES_EAGLE_COND_H_
#define LUMBRA_RULES_EAGLE_COND_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json.h"
#include "rules/rule.h"

namespace lumbra::rules {

// One condition as the other application stores it; other keys are ignored.
struct EagleRule {
  std::string Property;  // compared exactly
  std::string Method;    // compared after lower-casing
  core::Json Value;      // any JSON value; null when missing
};

// Reads cond as an EagleRule: an object (or null) whose "property" and
// "method" are texts when present.
core::Result<EagleRule> readEagleRule(const core::Json& cond);

// The operands of a condition's value: a text itself, a number in shortest
// decimal form without exponent, true and false as "true" and "false", a
// list the operands of its elements flattened; anything else none.
std::vector<std::string> strs(const core::Json& value);

// One condition converted: an ordinary condition when it has a counterpart,
// else a raw condition holding cond's JSON text. resolve may be empty.
Rule eagleCond(const core::Json& cond, const FolderResolver& resolve);

}  // namespace lumbra::rules

#endif  // LUMBRA_RULES_EAGLE_COND_H_
