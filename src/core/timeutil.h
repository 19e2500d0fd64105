// Times as the program stores them: Unix milliseconds in databases and RFC 3339
// texts in the local time zone in files.
#ifndef LUMBRA_CORE_TIMEUTIL_H_
#define LUMBRA_CORE_TIMEUTIL_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::core {

using Time = std::chrono::system_clock::time_point;

// Unix milliseconds of t.
int64_t UnixMilli(Time t);
// The time of Unix milliseconds.
Time FromUnixMilli(int64_t ms);
// t cut to whole milliseconds, as the databases keep times.
Time ToMilli(Time t);

// RFC 3339 in the local time zone with its offset ("Z" for UTC), or in UTC
// when utc is set, with the fraction of the second when not zero and without
// trailing zeros.
std::string FormatRFC3339(Time t, bool utc = false);

// Reads an RFC 3339 text (any offset, optional fraction).
Result<Time> ParseRFC3339(std::string_view text);

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_TIMEUTIL_H_
