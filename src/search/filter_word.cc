#include "search/filter_word.h"

#include <array>
#include <charconv>
#include <limits>
#include <string>
#include <utility>

#include "search/day.h"
#include "search/runes.h"
#include "search/vocab.h"

namespace lumbra::search {
namespace {

enum class Key { kIs, kHas, kKind, kExt, kTag, kFolder, kRating, kDate };

constexpr std::array<std::pair<std::string_view, Key>, 21> kKeys = {{
    {"is", Key::kIs},         {"是", Key::kIs},         {"has", Key::kHas},
    {"有", Key::kHas},        {"kind", Key::kKind},     {"type", Key::kKind},
    {"类型", Key::kKind},     {"ext", Key::kExt},       {"格式", Key::kExt},
    {"扩展名", Key::kExt},    {"tag", Key::kTag},       {"标签", Key::kTag},
    {"folder", Key::kFolder}, {"文件夹", Key::kFolder}, {"star", Key::kRating},
    {"stars", Key::kRating},  {"rating", Key::kRating}, {"评分", Key::kRating},
    {"date", Key::kDate},     {"added", Key::kDate},    {"添加", Key::kDate},
}};

std::optional<Key> keyOf(std::string_view key) {
  for (const auto& [name, k] : kKeys) {
    if (name == key) return k;
  }
  return std::nullopt;
}

struct Unit {
  std::string_view suffix;
  int64_t seconds;
};

// Tried in this order; "m" is months, not minutes.
constexpr std::array<Unit, 9> kUnits = {{
    {"h", 3'600},
    {"d", 86'400},
    {"天", 86'400},
    {"w", 604'800},
    {"周", 604'800},
    {"m", 2'592'000},
    {"月", 2'592'000},
    {"y", 31'536'000},
    {"年", 31'536'000},
}};

// Removes every leading and trailing double quote.
std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

bool addRating(Filter& filter, std::string_view value) {
  constexpr std::array<std::string_view, 5> kOps = {">=", "<=", ">", "<", "="};
  std::string_view op = "=";
  for (std::string_view candidate : kOps) {
    if (value.starts_with(candidate)) {
      op = candidate;
      value.remove_prefix(candidate.size());
      break;
    }
  }
  std::optional<int64_t> n = parseInteger(value);
  if (!n || *n < 0 || *n > 5) return false;
  filter.RatingOp = std::string(op);
  filter.Rating = static_cast<int>(*n);
  return true;
}

// A date word replaces the date condition of an earlier one, whichever of
// the two forms either is written in.
bool addDate(Filter& filter, std::string_view value, std::string_view zone) {
  if (std::optional<std::chrono::nanoseconds> within = span(value)) {
    filter.AddedWithin = *within;
    filter.AddedSince.reset();
    return true;
  }
  if (std::optional<core::Time> since = dayStart(value, zone)) {
    filter.AddedSince = *since;
    filter.AddedWithin = std::chrono::nanoseconds(0);
    return true;
  }
  return false;
}

}  // namespace

std::optional<int64_t> parseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::string digits(negative ? "-" : "");
  digits.append(text);
  int64_t v = 0;
  auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return v;
}

std::optional<std::chrono::nanoseconds> span(std::string_view value) {
  std::string lower = lowerText(value);
  std::string_view v = lower;
  for (const Unit& unit : kUnits) {
    if (!v.ends_with(unit.suffix)) continue;
    std::optional<int64_t> n =
        parseInteger(v.substr(0, v.size() - unit.suffix.size()));
    if (!n || *n <= 0) continue;
    constexpr int64_t kNanos = 1'000'000'000;
    int64_t unit_ns = unit.seconds * kNanos;
    if (*n > std::numeric_limits<int64_t>::max() / unit_ns) {
      return std::chrono::nanoseconds::max();
    }
    return std::chrono::nanoseconds(*n * unit_ns);
  }
  return std::nullopt;
}

bool add(Filter& filter, std::string_view word, std::string_view zone) {
  size_t colon = word.find(':');
  size_t colon_len = 1;
  if (colon == std::string_view::npos) {
    colon = word.find("：");
    colon_len = std::string_view("：").size();
  }
  if (colon == std::string_view::npos) return false;
  std::string_view value = trimQuotes(word.substr(colon + colon_len));
  if (value.empty()) return false;
  std::string_view key = word.substr(0, colon);
  bool negated = key.starts_with('-');
  if (negated) key.remove_prefix(1);
  std::optional<Key> k = keyOf(lowerText(key));
  if (!k) return false;

  auto list = [&](std::vector<std::string>& yes, std::vector<std::string>& no,
                  std::string entry) {
    (negated ? no : yes).push_back(std::move(entry));
    return true;
  };
  switch (*k) {
    case Key::kIs:
      if (!isArchivedWord(lowerText(value))) return false;
      filter.Archived = negated ? -1 : 1;
      return true;
    case Key::kHas: {
      std::string_view target = hasTarget(lowerText(value));
      if (target.empty()) return false;
      return list(filter.Has, filter.NotHas, std::string(target));
    }
    case Key::kKind: {
      std::string_view kind = kindOf(lowerText(value));
      if (kind.empty()) return false;
      return list(filter.Kinds, filter.NotKinds, std::string(kind));
    }
    case Key::kExt: {
      if (value.starts_with('.')) value.remove_prefix(1);
      // "ext:." names no extension.
      if (value.empty()) return false;
      return list(filter.Exts, filter.NotExts, lowerText(value));
    }
    case Key::kTag:
      return list(filter.Tags, filter.NotTags, std::string(value));
    case Key::kFolder:
      return list(filter.Folders, filter.NotFolders, std::string(value));
    case Key::kRating:
      return !negated && addRating(filter, value);
    case Key::kDate:
      return !negated && addDate(filter, value, zone);
  }
  return false;
}

}  // namespace lumbra::search
