// Durations for display and for file names. Seconds not above 0 (and NaN)
// count as 0; more than 2,147,483,647 seconds count as that many.
#ifndef LUMBRA_HUMANIZE_DURATIONS_H_
#define LUMBRA_HUMANIZE_DURATIONS_H_

#include <string>

namespace lumbra::humanize {

// Rounding modes of Clock.
inline constexpr int kCut = 0;    // the fraction of a second is cut off
inline constexpr int kRound = 1;  // to the nearest second, halves away from 0

// "m:ss" under an hour, else "h:mm:ss"; mode kRound rounds to the nearest
// second, any other mode cuts the fraction off.
std::string Clock(double seconds, int mode);

// "m:ss.cc" under an hour, else "h:mm:ss.cc", rounded to the hundredth.
std::string ClockCS(double seconds);

// "m.ss" under an hour, else "h.mm.ss" (whole seconds): a clock for file names.
std::string FileClock(double seconds);

}  // namespace lumbra::humanize

#endif  // LUMBRA_HUMANIZE_DURATIONS_H_
