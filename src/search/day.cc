#include "search/day.h"

#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace lumbra::search {
namespace {

// The digits text[from, from + n) as a number, or -1 when one is not a digit.
int digits(std::string_view text, size_t from, size_t n) {
  int v = 0;
  for (size_t i = from; i < from + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// The offset from UTC, in milliseconds, of the wall time `local_ms` in the
// zone. A wall time that a clock change skips is read with the offset before
// the change (midnight skipped: the day starts when the clocks have moved on),
// and one that happens twice is its first occurrence.
int64_t zoneOffset(std::string_view zone, int64_t local_ms) {
  if (zone.empty()) return 0;
  std::unique_ptr<icu::TimeZone> tz;
  if (zone == kLocalZone) {
    tz.reset(icu::TimeZone::createDefault());
  } else {
    tz.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece(zone.data(), static_cast<int32_t>(zone.size())))));
  }
  if (tz == nullptr) return 0;
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  if (const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(tz.get())) {
    basic->getOffsetFromLocal(static_cast<UDate>(local_ms),
                              UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw,
                              dst, status);
  } else {
    tz->getOffset(static_cast<UDate>(local_ms), /*local=*/true, raw, dst,
                  status);
  }
  if (U_FAILURE(status)) return 0;
  return int64_t{raw} + dst;
}

}  // namespace

std::optional<std::chrono::year_month_day> ParseDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-')
    return std::nullopt;
  int y = digits(text, 0, 4);
  int m = digits(text, 5, 2);
  int d = digits(text, 8, 2);
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(y),
                                  std::chrono::month(static_cast<unsigned>(m)),
                                  std::chrono::day(static_cast<unsigned>(d))};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

std::optional<core::Time> dayStart(std::string_view text,
                                   std::string_view zone) {
  std::optional<std::chrono::year_month_day> parsed = ParseDay(text);
  if (!parsed) return std::nullopt;
  const std::chrono::year_month_day& ymd = *parsed;
  // Years 0 to 9999 stay far inside int64 milliseconds.
  int64_t local_ms =
      int64_t{std::chrono::sys_days(ymd).time_since_epoch().count()} *
      86'400'000;
  int64_t ms = local_ms - zoneOffset(zone, local_ms);
  using Millis = std::chrono::milliseconds;
  constexpr int64_t kMin =
      std::chrono::floor<Millis>(core::Time::min().time_since_epoch()).count() +
      1;
  constexpr int64_t kMax =
      std::chrono::floor<Millis>(core::Time::max().time_since_epoch()).count();
  if (ms < kMin) return core::Time::min();
  if (ms > kMax) return core::Time::max();
  return core::Time(
      std::chrono::duration_cast<core::Time::duration>(Millis(ms)));
}

}  // namespace lumbra::search
