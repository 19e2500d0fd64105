#include "store/sqlitedb/convert.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/format.h"

namespace lumbra::store::sqlitedb {

int64_t ParseInt(std::string_view text) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // Accumulated as a negative number, whose range is one larger.
  int64_t n = 0;
  bool overflow = false;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    int digit = c - '0';
    if (!overflow && (n < kMin / 10 || n * 10 < kMin + digit)) overflow = true;
    if (!overflow) n = n * 10 - digit;
  }
  if (overflow) return negative ? kMin : kMax;
  if (!negative) return n == kMin ? kMax : -n;
  return n;
}

double ParseFloat(std::string_view text) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    // "+-1" is not a number.
    if (!text.empty() && text[0] == '-') return 0;
  }
  if (text.empty()) return 0;
  double d = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return d;
}

namespace {

int64_t Truncate(double d) {
  // Beyond the range (or NaN) a plain conversion is undefined: clamp instead.
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

}  // namespace

int64_t AsInt(const Value& v) {
  const auto& d = v.data();
  if (auto* i = std::get_if<int64_t>(&d)) return *i;
  if (auto* f = std::get_if<double>(&d)) return Truncate(*f);
  if (auto* s = std::get_if<std::string>(&d)) return ParseInt(*s);
  return 0;
}

double AsFloat(const Value& v) {
  const auto& d = v.data();
  if (auto* f = std::get_if<double>(&d)) return *f;
  if (auto* i = std::get_if<int64_t>(&d)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&d)) return ParseFloat(*s);
  return 0;
}

std::string AsString(const Value& v) {
  const auto& d = v.data();
  if (auto* s = std::get_if<std::string>(&d)) return *s;
  if (auto* b = std::get_if<Bytes>(&d))
    return std::string(b->begin(), b->end());
  if (auto* i = std::get_if<int64_t>(&d)) return std::to_string(*i);
  if (auto* f = std::get_if<double>(&d)) return core::FormatFloat(*f, 'g', -1);
  return "";
}

std::optional<Bytes> AsBytes(const Value& v) {
  const auto& d = v.data();
  if (auto* b = std::get_if<Bytes>(&d)) return *b;
  if (auto* s = std::get_if<std::string>(&d))
    return Bytes(s->begin(), s->end());
  return std::nullopt;
}

core::Time FromMS(const Value& v) {
  if (v.IsNull()) return core::Time{};
  return core::FromUnixMilli(AsInt(v));
}

}  // namespace lumbra::store::sqlitedb
