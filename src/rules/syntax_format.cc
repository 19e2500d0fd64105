// Writing a rule back as filter words.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "rules/rule.h"
#include "rules/syntax.h"
#include "rules/syntax_values.h"
#include "rules/syntax_words.h"

namespace lumbra::rules {
namespace {

bool IsMultiple(double n, double of) { return std::fmod(n, of) == 0; }

// A number operand with the largest unit that writes it exactly: "1.5gb",
// "1234kb", "2m", "90.001s". An operand that is no number stays as it is.
std::string unit(std::string_view prop, std::string_view operand) {
  std::optional<double> read = ReadDecimal(operand);
  if (!read) return std::string(operand);
  double n = *read;
  if (prop == "size") {
    struct Size {
      std::string_view Suffix;
      double Bytes;
    };
    // A tenth of the unit is the finest step written with it.
    for (const Size& u : {Size{"gb", 1e9}, Size{"mb", 1e6}, Size{"kb", 1e3}}) {
      if (n >= u.Bytes && IsMultiple(n, u.Bytes / 10)) {
        return NumberText(n / u.Bytes) + std::string(u.Suffix);
      }
    }
    return NumberText(n);
  }
  if (prop == "duration") {
    if (n >= 3600 && IsMultiple(n, 3600)) return NumberText(n / 3600) + "h";
    if (n >= 60 && IsMultiple(n, 60)) return NumberText(n / 60) + "m";
    return NumberText(n) + "s";
  }
  return NumberText(n);
}

// A "gt" operand below zero written as the ">=" word it comes from: the
// word ">=" lowers its number by one step (a millisecond for durations, one
// elsewhere), so "rating:>=0" is gt -1. A negative number cannot be typed,
// and ">-1" would read as no filter. nullopt when the operand is no number
// of a number property, is not negative, or is further below zero than one
// step.
std::optional<std::string> atLeast(std::string_view prop,
                                   std::string_view operand) {
  const Property* property = FindProperty(prop);
  if (property == nullptr || property->Kind != ValueKind::kNumber) {
    return std::nullopt;
  }
  std::optional<double> read = ReadDecimal(operand);
  if (!read || !(*read < 0)) return std::nullopt;
  const bool millis = prop == "duration";
  const double typed =
      RoundPlaces(*read + (millis ? 0.001 : 1.0),
                  std::max(DecimalPlaces(operand), millis ? 3 : 0)) +
      0.0;  // no -0
  if (typed < 0) return std::nullopt;
  return ">=" + unit(prop, NumberText(typed));
}

// A "within" operand in days as a span: "12h", "1y", "3m", "2w", "1.5d".
std::string spanWord(std::string_view operand) {
  std::optional<double> read = ReadDecimal(operand);
  if (!read) return std::string(operand);
  double days = *read;
  if (days < 1) {
    // Whole hours, written as the number they round to (so no cast can
    // overflow on a far-off operand).
    return NumberText(std::round(days * 24)) + "h";
  }
  if (IsMultiple(days, 365)) return NumberText(days / 365) + "y";
  if (IsMultiple(days, 30)) return NumberText(days / 30) + "m";
  if (IsMultiple(days, 7)) return NumberText(days / 7) + "w";
  return NumberText(days) + "d";
}

// The value in double quotes when it holds a character that would end the
// word, so that it reads back as one word.
std::string quoted(std::string_view value) {
  bool separator = value.find_first_of(" \t\n") != std::string_view::npos ||
                   value.find("\u3000") != std::string_view::npos;
  if (!separator) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

std::optional<std::string> formatCond(const Rule& rule) {
  if (rule.IsGroup() || rule.IsRaw()) return std::nullopt;
  const Property* property = FindProperty(rule.Prop);
  auto is_kind = [&](ValueKind kind) {
    return property != nullptr && property->Kind == kind;
  };
  const std::string w(TextWord(rule.Prop));
  const std::string_view op = rule.Op;
  const auto& v = rule.Value;
  if (is_kind(ValueKind::kText) && op == "not_empty") return w + ":*";
  if (is_kind(ValueKind::kText) && op == "empty") return "-" + w + ":*";
  if (v.empty()) return std::nullopt;
  if (op == "gt") {
    if (std::optional<std::string> ge = atLeast(rule.Prop, v[0])) {
      return w + ":" + *ge;
    }
    return w + ":>" + unit(rule.Prop, v[0]);
  }
  if (op == "lt") return w + ":<" + unit(rule.Prop, v[0]);
  if (op == "after") return w + ":" + v[0];
  if (op == "before") return w + ":<" + v[0];
  if (op == "within") return w + ":" + spanWord(v[0]);
  if (op == "between" && v.size() == 2) {
    if (is_kind(ValueKind::kDate)) return w + ":" + v[0] + ".." + v[1];
    return w + ":" + unit(rule.Prop, v[0]) + "-" + unit(rule.Prop, v[1]);
  }
  if (op == "similar" && v.size() == 2) return w + ":" + v[0] + "~" + v[1];
  if (op == "similar" && v.size() == 1) return w + ":" + quoted(v[0]);
  if ((op == "contains" || op == "is" || op == "any") && v.size() == 1) {
    if (is_kind(ValueKind::kNumber)) return w + ":" + unit(rule.Prop, v[0]);
    return w + ":" + quoted(v[0]);
  }
  if ((op == "not_contains" || op == "is_not" || op == "none") &&
      v.size() == 1) {
    return "-" + w + ":" + quoted(v[0]);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Format(const Rule& rule) {
  if (!rule.IsGroup()) return formatCond(rule);
  if (rule.Match != "all" || rule.Not) return std::nullopt;
  std::string out;
  for (const Rule& child : rule.Rules) {
    std::optional<std::string> word = formatCond(child);
    if (!word) return std::nullopt;
    if (!out.empty()) out += ' ';
    out += *word;
  }
  return out;
}

}  // namespace lumbra::rules
