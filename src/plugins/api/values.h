// The values of a run's parameters, and the stretches of time a spans text
// names.
#ifndef LUMBRA_PLUGINS_API_VALUES_H_
#define LUMBRA_PLUGINS_API_VALUES_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumbra::plugins::api {

// One loosely typed value: none, a text, a flag or a number.
using Value = std::variant<std::monostate, std::string, bool, double>;

// Parameter values by parameter id.
struct Values {
  std::map<std::string, Value, std::less<>> Entries;

  // The text under key; empty when absent or not a text.
  std::string Str(std::string_view key) const;
  // The number under key: a number as it is, a text trimmed and read as a
  // decimal number; none when absent, unreadable or of another type.
  std::optional<double> Num(std::string_view key) const;
  // Sets key to value.
  Values& Set(std::string_view key, Value value);
};

// A stretch of a medium, in seconds.
struct Span {
  double From = 0;
  double To = 0;
  bool operator==(const Span&) const = default;
};

// The stretches of a text such as "0-5, 10-20": pieces split at "," and at
// their first "-"; both sides decimal numbers with From ≥ 0; To cut to the
// duration when it is above 0; stretches under 0.1 s dropped; at most 50,
// in the text's order. Unreadable pieces are skipped.
std::vector<Span> ParseSpans(std::string_view text, double duration);

// A text read as a decimal number (surrounding white space allowed); none
// when it does not read.
std::optional<double> ParseNumber(std::string_view text);

}  // namespace lumbra::plugins::api

#endif  // LUMBRA_PLUGINS_API_VALUES_H_
