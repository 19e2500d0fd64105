#include "rules/syntax_values.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <system_error>

#include "core/format.h"

namespace lumbra::rules {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of digits at the start of text.
size_t DigitRun(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  return n;
}

// Past this many decimal places no double has a digit left to round.
constexpr int kMaxPlaces = 400;

}  // namespace

std::optional<double> ReadDecimal(std::string_view text) {
  // from_chars takes no leading "+", and would accept "inf", "nan" and hex
  // forms, so the shape is checked here first.
  std::string_view body = text;
  std::string_view rest = text;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    if (rest[0] == '+') body.remove_prefix(1);
    rest.remove_prefix(1);
  }
  size_t whole = DigitRun(rest);
  rest.remove_prefix(whole);
  size_t fraction = 0;
  if (!rest.empty() && rest[0] == '.') {
    rest.remove_prefix(1);
    fraction = DigitRun(rest);
    rest.remove_prefix(fraction);
  }
  if (whole + fraction == 0) return std::nullopt;
  if (!rest.empty() && (rest[0] == 'e' || rest[0] == 'E')) {
    rest.remove_prefix(1);
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
      rest.remove_prefix(1);
    }
    size_t exponent = DigitRun(rest);
    if (exponent == 0) return std::nullopt;
    rest.remove_prefix(exponent);
  }
  if (!rest.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec != std::errc() || end != body.data() + body.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

int DecimalPlaces(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    text.remove_prefix(1);
  }
  text.remove_prefix(DigitRun(text));
  int64_t places = 0;
  if (!text.empty() && text[0] == '.') {
    text.remove_prefix(1);
    size_t fraction = DigitRun(text);
    places = static_cast<int64_t>(fraction);
    text.remove_prefix(fraction);
  }
  if (!text.empty() && (text[0] == 'e' || text[0] == 'E')) {
    text.remove_prefix(1);
    bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
      text.remove_prefix(1);
    }
    int64_t exponent = 0;
    for (char c : text.substr(0, DigitRun(text))) {
      exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1'000'000);
    }
    places += negative ? exponent : -exponent;
  }
  return static_cast<int>(std::clamp<int64_t>(places, 0, kMaxPlaces));
}

double RoundPlaces(double value, int places) {
  if (!std::isfinite(value)) return value;
  places = std::clamp(places, 0, kMaxPlaces);
  // 309 digits before the point at most, the places after it, the sign.
  char buf[800];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value,
                                 std::chars_format::fixed, places);
  if (ec != std::errc()) return value;
  double rounded = value;
  auto [stop, err] = std::from_chars(buf, end, rounded);
  if (err != std::errc() || stop != end) return value;
  return rounded;
}

std::optional<int64_t> ReadWhole(std::string_view text) {
  constexpr int64_t kMax = int64_t{1} << 53;
  if (text.empty() || DigitRun(text) != text.size()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    if (value > kMax) return std::nullopt;
  }
  return value;
}

bool IsDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(text[i])) return false;
  }
  auto num = [&](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  std::chrono::year_month_day day{
      std::chrono::year(num(0, 4)),
      std::chrono::month(static_cast<unsigned>(num(5, 2))),
      std::chrono::day(static_cast<unsigned>(num(8, 2)))};
  return day.ok();
}

std::string NumberText(double value) {
  if (value == 0) return "0";
  return core::FormatFloat(value, 'f', -1);
}

}  // namespace lumbra::rules
