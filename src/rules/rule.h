// A rule: a tree of conditions over a library's items, as smart folders
// store it, filter words make it and item queries translate it to SQL. The
// package holds no state; everything here is safe from any thread.
#ifndef LUMBRA_RULES_RULE_H_
#define LUMBRA_RULES_RULE_H_

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumbra::rules {

// The error every failed Check wraps: "rules: invalid rule".
extern const core::Error ErrInvalidRule;

// A group (Match not empty) or a single condition. Every operand is text:
// numbers in shortest decimal form without exponent, days as 2024-05-01,
// colours as "#e04040".
struct Rule {
  std::string Match;               // "all" or "any" for a group
  bool Not = false;                // negates a group; ignored on a condition
  std::vector<Rule> Rules;         // a group's children, in order
  std::string Prop;                // a condition's property
  std::string Op;                  // a condition's operator
  std::vector<std::string> Value;  // the operands
  // A condition kept as another application stored it: its JSON text,
  // compact. Shown but never evaluated. Empty: none.
  std::string Raw;

  bool IsGroup() const { return !Match.empty(); }
  bool IsRaw() const { return !Raw.empty(); }
  // True when the tree holds no condition that can be evaluated: a group
  // whose children are all empty, a raw condition, one without a property.
  bool Empty() const;
  // The number of raw conditions in the tree.
  int RawCount() const;
  // Validation; the first failure, wrapping ErrInvalidRule ("rules: invalid
  // rule: size between needs 2 values"). The rule is not changed.
  core::Result<void> Check() const;

  bool operator==(const Rule&) const;
};

// The kinds of values a property takes.
enum class ValueKind { kText, kSet, kChoice, kNumber, kDate, kColor };

// One row of the property table.
struct Property {
  std::string_view Name;
  ValueKind Kind;
  std::span<const std::string_view> Ops;  // in the table's order
};

// The eighteen properties, in order.
std::span<const Property> Properties();

// The property named exactly name, or nullptr.
const Property* FindProperty(std::string_view name);

// The number of operands op needs: 0 for "empty" and "not_empty", 2 for
// "between", 1 otherwise.
int OperandsNeeded(std::string_view op);

// Finds the name of the local folder made of a folder of another
// application: (kind "folder", the other application's id) -> the name, or
// "" when there is none.
using FolderResolver =
    std::function<std::string(std::string_view kind, std::string_view id)>;

// The stored form of a smart folder's rules, {"rule": ..., "eagle": ...},
// each member left out when it is empty.
struct Doc {
  // "rule": the rule tree, or none.
  std::optional<::lumbra::rules::Rule> Rule;
  // "eagle": the rules of a smart folder imported from another application,
  // in that application's form ({"conditions": [...], "description": ...}),
  // as compact JSON text; converted (FromEagle) each time they are read.
  std::string Eagle;
};

// The JSON of a Doc holding the rule:
// {"rule":{"match":"all","rules":[{"prop":"tag","op":"any","value":["poster"]}]}}
// with keys in field order and empty members left out. Raw goes out as the
// JSON value it holds (as a JSON string when it holds no JSON).
std::string Encode(const Rule& rule);

// What Decode gives: always a rule (the empty "all" group on any failure),
// and the error when the stored form could not be read.
struct Decoded {
  ::lumbra::rules::Rule Rule;
  std::optional<core::Error> Err;
};

// Reads the stored form: blank bytes give the empty "all" group; a member
// "rule" is returned unvalidated (a single condition wrapped in an "all"
// group); else a member "eagle" is converted (FromEagle) with resolve, which
// may be empty. Bytes that cannot be read, also a document nested deeper
// than any rule, give the empty "all" group and the reading error.
Decoded Decode(std::string_view data, const FolderResolver& resolve);

}  // namespace lumbra::rules

#endif  // LUMBRA_RULES_RULE_H_
