#include "plugins/api/values.h"

#include <charconv>
#include <cmath>

#include "core/strings.h"

namespace lumbra::plugins::api {

namespace {
// The most stretches ParseSpans gives.
constexpr size_t kMaxSpans = 50;
// The shortest stretch ParseSpans keeps, in seconds.
constexpr double kMinSpan = 0.1;
}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
  text = core::TrimSpace(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

std::string Values::Str(std::string_view key) const {
  auto it = Entries.find(key);
  if (it == Entries.end()) return "";
  if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  return "";
}

std::optional<double> Values::Num(std::string_view key) const {
  auto it = Entries.find(key);
  if (it == Entries.end()) return std::nullopt;
  if (const auto* d = std::get_if<double>(&it->second)) return *d;
  if (const auto* s = std::get_if<std::string>(&it->second)) {
    return ParseNumber(*s);
  }
  return std::nullopt;
}

Values& Values::Set(std::string_view key, Value value) {
  Entries.insert_or_assign(std::string(key), std::move(value));
  return *this;
}

std::vector<Span> ParseSpans(std::string_view text, double duration) {
  std::vector<Span> out;
  while (out.size() < kMaxSpans) {
    size_t comma = text.find(',');
    std::string_view piece = core::TrimSpace(text.substr(0, comma));
    size_t dash = piece.find('-');
    if (dash != std::string_view::npos) {
      auto from = ParseNumber(piece.substr(0, dash));
      auto to = ParseNumber(piece.substr(dash + 1));
      if (from && to && *from >= 0 && !std::isnan(*to)) {
        double end = duration > 0 ? std::min(*to, duration) : *to;
        if (end - *from >= kMinSpan) out.push_back({*from, end});
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace lumbra::plugins::api
