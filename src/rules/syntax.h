// Filter words of a search text: "type:pdf", "-tag:sketch", "rating:>=4",
// "added:7d", "颜色:红". They are read into the conditions of a rule, found
// and replaced inside a text, and a rule is written back in this form. Words
// are English or Simplified Chinese; keys and word values are matched after
// lower-casing. Everything here is safe from any thread.
#ifndef LUMBRA_RULES_SYNTAX_H_
#define LUMBRA_RULES_SYNTAX_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/rule.h"

namespace lumbra::rules {

// What Split gives: the words that are no filters, and the filters.
struct SplitResult {
  std::string Rest;  // the other words, in order, joined by single spaces
  // An "all" group of the filter words' conditions, in order; present (and
  // empty) when the text holds no filter word.
  ::lumbra::rules::Rule Rule;
};

// Takes the filter words out of text. Words are separated by spaces, tabs,
// line feeds and U+3000 outside double quotes; quotes stay in the words.
SplitResult Split(std::string_view text);

// The condition of one filter word, or nullopt when the word is no filter.
std::optional<Rule> ParseWord(std::string_view word);

// text without the filter words on prop (a property name: "type:" and
// "kind:" words are both filters on "kind"), then new_word when it is not
// empty, joined by single spaces. The other words keep their order.
std::string SetFilter(std::string_view text, std::string_view prop,
                      std::string_view new_word);

// The words of text, exactly as typed, that are filters on prop, in order.
std::vector<std::string> Filters(std::string_view text, std::string_view prop);

// The text form of a rule ("type:image -tag:sketch"), or nullopt when it has
// none: only a group of match "all" that is not negated (or a single
// condition) whose every condition has a filter word has one.
std::optional<std::string> Format(const Rule& rule);

}  // namespace lumbra::rules

#endif  // LUMBRA_RULES_SYNTAX_H_
