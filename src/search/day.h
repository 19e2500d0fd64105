// Calendar days in a time zone.
#ifndef LUMBRA_SEARCH_DAY_H_
#define LUMBRA_SEARCH_DAY_H_

#include <chrono>
#include <optional>
#include <string_view>

#include "core/timeutil.h"

namespace lumbra::search {

// The zone name that stands for the system's own time zone.
inline constexpr std::string_view kLocalZone = "Local";

// The day written "YYYY-MM-DD" (four, two and two ASCII digits; proleptic
// Gregorian calendar), or nothing for any other text or a day that does not
// exist ("2024-02-30").
std::optional<std::chrono::year_month_day> ParseDay(std::string_view text);

// The first moment of the day written "YYYY-MM-DD" (four, two and two ASCII
// digits; proleptic Gregorian calendar) in the time zone `zone`: an IANA name
// such as "Asia/Shanghai", kLocalZone, or "" for UTC; a name the zone data
// does not know is read as UTC. Nothing for any other text or a day that
// does not exist ("2024-02-30"). Days beyond the range of core::Time give its
// first or last moment.
std::optional<core::Time> dayStart(std::string_view text,
                                   std::string_view zone);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_DAY_H_
