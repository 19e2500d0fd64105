// Short ways of writing rules in this package's tests.
#ifndef LUMBRA_RULES_TESTING_TEST_H_
#define LUMBRA_RULES_TESTING_TEST_H_

#include <string>
#include <utility>
#include <vector>

#include "rules/rule.h"

namespace lumbra::rules::ruletest {

// A condition.
inline Rule C(std::string prop, std::string op,
              std::vector<std::string> value = {}) {
  return Rule{.Prop = std::move(prop), .Op = std::move(op),
              .Value = std::move(value)};
}
// A group.
inline Rule G(std::string match, std::vector<Rule> children = {}) {
  return Rule{.Match = std::move(match), .Rules = std::move(children)};
}
// A raw condition.
inline Rule Raw(std::string json) { return Rule{.Raw = std::move(json)}; }

}  // namespace lumbra::rules::ruletest

#endif  // LUMBRA_RULES_TESTING_TEST_H_
