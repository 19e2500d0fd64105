#include "humanize/durations.h"

#include <cmath>
#include <cstdint>

#include "core/format.h"

namespace lumbra::humanize {
namespace {

constexpr double kMaxSeconds = 2147483647.0;

// seconds within [0, kMaxSeconds]; NaN counts as 0.
double Bound(double seconds) {
  if (!(seconds > 0)) return 0;
  return seconds > kMaxSeconds ? kMaxSeconds : seconds;
}

}  // namespace

std::string Clock(double seconds, int mode) {
  double s = Bound(seconds);
  const int64_t total =
      static_cast<int64_t>(mode == kRound ? std::round(s) : std::trunc(s));
  const int64_t h = total / 3600, m = total / 60 % 60, sec = total % 60;
  if (h == 0) return core::Sprintf("%d:%02d", total / 60, sec);
  return core::Sprintf("%d:%02d:%02d", h, m, sec);
}

std::string ClockCS(double seconds) {
  const int64_t cs = std::llround(Bound(seconds) * 100);
  const int64_t total = cs / 100, frac = cs % 100;
  const int64_t h = total / 3600, m = total / 60 % 60, sec = total % 60;
  if (h == 0) return core::Sprintf("%d:%02d.%02d", total / 60, sec, frac);
  return core::Sprintf("%d:%02d:%02d.%02d", h, m, sec, frac);
}

std::string FileClock(double seconds) {
  const int64_t total = static_cast<int64_t>(Bound(seconds));
  const int64_t h = total / 3600, m = total / 60 % 60, sec = total % 60;
  if (h == 0) return core::Sprintf("%d.%02d", total / 60, sec);
  return core::Sprintf("%d.%02d.%02d", h, m, sec);
}

}  // namespace lumbra::humanize
