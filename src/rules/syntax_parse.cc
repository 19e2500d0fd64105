// Reading filter words into conditions, and finding them inside a text.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "rules/rule.h"
#include "rules/syntax.h"
#include "rules/syntax_values.h"
#include "rules/syntax_words.h"

namespace lumbra::rules {
namespace {

constexpr std::string_view kFullWidthColon = "\uFF1A";

// The words of a text. Outside double quotes a space, tab, line feed or
// U+3000 ends a word; a quote switches quoting and stays in the word.
// Carriage returns are ordinary characters.
std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> words;
  bool quoted = false;
  size_t start = 0;
  size_t i = 0;
  auto end_word = [&](size_t end) {
    if (end > start) words.push_back(text.substr(start, end - start));
  };
  while (i < text.size()) {
    size_t len = 0;
    char32_t r = core::DecodeRune(text.substr(i), &len);
    if (r == '"') {
      quoted = !quoted;
    } else if (!quoted && (r == ' ' || r == '\t' || r == '\n' || r == 0x3000)) {
      end_word(i);
      start = i + len;
    }
    i += len;
  }
  end_word(text.size());
  return words;
}

Rule Condition(std::string_view prop, std::string_view op,
               std::vector<std::string> value) {
  Rule rule;
  rule.Prop = prop;
  rule.Op = op;
  rule.Value = std::move(value);
  return rule;
}

// A number of a number property and the decimal places it is exact to.
struct Number {
  double Value;
  int Places;
};

// One number of a number property: white space around it removed, lower
// case, an optional unit suffix of the property; finite and not negative.
// The product with the unit is the exact decimal one ("16.1kb" is 16100).
std::optional<Number> number(std::string_view prop, std::string_view text) {
  std::string lower = core::ToLowerASCII(core::TrimSpace(text));
  std::string_view rest = lower;
  double multiplier = 1;
  for (const NumberUnit& unit : NumberUnits(prop)) {
    if (rest.ends_with(unit.Suffix)) {
      rest.remove_suffix(unit.Suffix.size());
      multiplier = unit.Multiplier;
      break;
    }
  }
  std::optional<double> value = ReadDecimal(rest);
  if (!value || *value < 0) return std::nullopt;
  // A number that fits only before its unit ("1e300gb") reads as no number.
  if (!std::isfinite(*value * multiplier)) return std::nullopt;
  // The units are whole numbers, so the product needs no more places than
  // the number as typed.
  int places = DecimalPlaces(rest);
  double result = RoundPlaces(*value * multiplier, places) + 0.0;  // no -0
  return Number{result, places};
}

std::optional<Rule> parseNumber(std::string_view prop, std::string_view value) {
  // A range "low-high", with text on both sides of the first "-".
  size_t dash = value.find('-');
  if (dash != std::string_view::npos && dash > 0 && dash + 1 < value.size()) {
    std::optional<Number> low = number(prop, value.substr(0, dash));
    std::optional<Number> high = number(prop, value.substr(dash + 1));
    if (!low || !high) return std::nullopt;
    return Condition(prop, "between",
                     {NumberText(low->Value), NumberText(high->Value)});
  }
  // ">=" and "<=" are kept as the strict comparison one step further out.
  std::string_view op = "is";
  int step = 0;
  if (value.starts_with(">=")) {
    op = "gt", step = -1, value.remove_prefix(2);
  } else if (value.starts_with("<=")) {
    op = "lt", step = 1, value.remove_prefix(2);
  } else if (value.starts_with(">")) {
    op = "gt", value.remove_prefix(1);
  } else if (value.starts_with("<")) {
    op = "lt", value.remove_prefix(1);
  } else if (value.starts_with("=")) {
    value.remove_prefix(1);
  }
  std::optional<Number> n = number(prop, value);
  if (!n) return std::nullopt;
  double result = n->Value;
  if (step != 0) {
    // A millisecond for durations, one for everything else; the sum is the
    // exact decimal one ("rating:>=1.1" is above 0.1).
    const bool millis = prop == "duration";
    result = RoundPlaces(result + step * (millis ? 0.001 : 1.0),
                         std::max(n->Places, millis ? 3 : 0)) +
             0.0;
  }
  return Condition(prop, op, {NumberText(result)});
}

// The days of a span "7d", "12h", "2周"; nullopt when value is no span.
std::optional<double> spanDays(std::string_view value) {
  std::string lower = core::ToLowerASCII(value);
  std::string_view text = lower;
  for (const SpanUnit& unit : SpanUnits()) {
    if (!text.ends_with(unit.Suffix)) continue;
    std::optional<int64_t> n =
        ReadWhole(text.substr(0, text.size() - unit.Suffix.size()));
    if (!n || *n <= 0) continue;
    // Whole hours first, then one division: 36h is exactly 1.5 days.
    return static_cast<double>(*n) * unit.Hours / 24.0;
  }
  return std::nullopt;
}

std::optional<Rule> parseDate(std::string_view prop, std::string_view value) {
  if (std::optional<double> days = spanDays(value)) {
    return Condition(prop, "within", {NumberText(*days)});
  }
  if (size_t dots = value.find(".."); dots != std::string_view::npos) {
    std::string_view first = value.substr(0, dots);
    std::string_view second = value.substr(dots + 2);
    if (!IsDay(first) || !IsDay(second)) return std::nullopt;
    return Condition(prop, "between",
                     {std::string(first), std::string(second)});
  }
  std::string_view op = "after";  // a bare day: on or after it
  if (value.starts_with("<")) {
    op = "before", value.remove_prefix(1);
  } else if (value.starts_with(">")) {
    value.remove_prefix(1);
  }
  if (!IsDay(value)) return std::nullopt;
  return Condition(prop, op, {std::string(value)});
}

// "red", "#FF8800~50": a named or written colour, then an optional
// tolerance of 1 to 100.
std::optional<Rule> parseColor(std::string_view prop, std::string_view value) {
  std::vector<std::string> operands;
  std::string tolerance;
  if (size_t tilde = value.find('~');
      tilde != std::string_view::npos && tilde > 0) {
    std::optional<int64_t> n = ReadWhole(value.substr(tilde + 1));
    if (!n || *n < 1 || *n > 100) return std::nullopt;
    tolerance = std::to_string(*n);
    value = value.substr(0, tilde);
  }
  std::string color = core::ToLowerASCII(value);
  if (std::string_view named = ColorOfName(color); !named.empty()) {
    color = named;
  }
  if (!core::IsHexColor(color)) return std::nullopt;
  operands.push_back(color);
  if (!tolerance.empty()) operands.push_back(tolerance);
  return Condition(prop, "similar", std::move(operands));
}

// A value looked up in a word table: "is" the word's meaning, or "is_not".
std::optional<Rule> parseChoice(std::string_view prop, bool negated,
                                std::string_view meaning) {
  if (meaning.empty()) return std::nullopt;
  return Condition(prop, negated ? "is_not" : "is", {std::string(meaning)});
}

std::optional<Rule> parseValue(std::string_view prop, std::string_view value,
                               bool negated) {
  const Property* property = FindProperty(prop);
  if (property == nullptr) return std::nullopt;
  if (prop == "ext") {
    if (value.starts_with(".")) value.remove_prefix(1);
    return Condition(prop, negated ? "is_not" : "is",
                     {core::ToLowerASCII(value)});
  }
  std::string lower = core::ToLowerASCII(value);
  if (prop == "kind") return parseChoice(prop, negated, KindOfWord(lower));
  if (prop == "shape") return parseChoice(prop, negated, ShapeOfWord(lower));
  if (prop == "speech") return parseChoice(prop, negated, SpeechOfWord(lower));
  switch (property->Kind) {
    case ValueKind::kSet:
      return Condition(prop, negated ? "none" : "any", {std::string(value)});
    case ValueKind::kText:
      if (value == "*")
        return Condition(prop, negated ? "empty" : "not_empty", {});
      return Condition(prop, negated ? "not_contains" : "contains",
                       {std::string(value)});
    case ValueKind::kColor:
      if (negated) return std::nullopt;
      return parseColor(prop, value);
    case ValueKind::kNumber:
      if (negated) return std::nullopt;
      return parseNumber(prop, value);
    case ValueKind::kDate:
      if (negated) return std::nullopt;
      return parseDate(prop, value);
    case ValueKind::kChoice:
      break;
  }
  return std::nullopt;
}

bool IsFilterOn(std::string_view word, std::string_view prop) {
  std::optional<Rule> rule = ParseWord(word);
  return rule && rule->Prop == prop;
}

std::string Join(const std::vector<std::string_view>& words) {
  std::string out;
  for (std::string_view word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

std::optional<Rule> ParseWord(std::string_view word) {
  size_t colon = word.find(':');
  size_t colon_len = 1;
  if (colon == std::string_view::npos) {
    colon = word.find(kFullWidthColon);
    colon_len = kFullWidthColon.size();
    if (colon == std::string_view::npos) return std::nullopt;
  }
  std::string_view key = word.substr(0, colon);
  std::string_view value = word.substr(colon + colon_len);
  while (value.starts_with('"')) value.remove_prefix(1);
  while (value.ends_with('"')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  bool negated = key.starts_with('-');
  if (negated) key.remove_prefix(1);
  std::string_view prop = PropertyOfKey(core::ToLowerASCII(key));
  if (prop.empty()) return std::nullopt;
  std::optional<Rule> rule = parseValue(prop, value, negated);
  if (!rule || !rule->Check()) return std::nullopt;
  return rule;
}

SplitResult Split(std::string_view text) {
  SplitResult out;
  out.Rule.Match = "all";
  std::vector<std::string_view> rest;
  for (std::string_view word : fields(text)) {
    if (std::optional<Rule> rule = ParseWord(word)) {
      out.Rule.Rules.push_back(std::move(*rule));
    } else {
      rest.push_back(word);
    }
  }
  out.Rest = Join(rest);
  return out;
}

std::string SetFilter(std::string_view text, std::string_view prop,
                      std::string_view new_word) {
  std::vector<std::string_view> kept;
  for (std::string_view word : fields(text)) {
    if (!IsFilterOn(word, prop)) kept.push_back(word);
  }
  if (!new_word.empty()) kept.push_back(new_word);
  return Join(kept);
}

std::vector<std::string> Filters(std::string_view text, std::string_view prop) {
  std::vector<std::string> out;
  for (std::string_view word : fields(text)) {
    if (IsFilterOn(word, prop)) out.emplace_back(word);
  }
  return out;
}

}  // namespace lumbra::rules
