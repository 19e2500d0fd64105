// JSON reading shared by the stored form of rules and the conversion of
// imported rules: depth-bounded parsing and typed member access.
#ifndef LUMBRA_RULES_RULE_JSON_H_
#define LUMBRA_RULES_RULE_JSON_H_

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace lumbra::rules {

// The deepest nesting of arrays and objects a stored rule may have. Rule
// trees are shallow; the bound keeps a hostile document from exhausting the
// stack of the recursive readers and writers.
inline constexpr int kMaxJSONDepth = 256;

// Parses text as one JSON value, refusing one nested deeper than
// kMaxJSONDepth.
core::Result<core::Json> ParseBounded(std::string_view text);

// The compact JSON text of value, with "<", ">" and "&" left as they are.
std::string CompactJSON(const core::Json& value);

// Reads the text member key of obj into *out. A missing or null member
// leaves *out alone; a member of another type is an error.
core::Result<void> ReadText(const core::Json& obj, std::string_view key,
                            std::string* out);

// The member key of obj (matched as FindKey does), or nullptr when it is
// missing or null.
const core::Json* Member(const core::Json& obj, std::string_view key);

}  // namespace lumbra::rules

#endif  // LUMBRA_RULES_RULE_JSON_H_
