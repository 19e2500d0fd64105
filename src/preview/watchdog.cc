#include "preview/watchdog.h"

#include <algorithm>

namespace lumbra::preview {

void Watchdog::Opened(const preview::Source& src) {
  *this = Watchdog();
  src_ = src;
  opened_ = true;
}

void Watchdog::Count(Clock::time_point now, bool shown) {
  if (!shown) {
    last_ = {};
    return;
  }
  if (last_ != Clock::time_point{} && now > last_) {
    shown_ += std::min<Clock::duration>(now - last_, kMaxTick);
  }
  last_ = now;
}

Verdict Watchdog::Check() {
  if (!opened_ || stalled_) return VerdictIdle;
  if (framed_) return VerdictPlaying;
  if (code_ != 0) {
    stalled_ = true;
    return VerdictFailed;
  }
  if (shown_ < Limit()) return VerdictWait;
  stalled_ = true;
  return VerdictStalled;
}

Watchdog::Clock::duration Watchdog::Remaining() const {
  if (!opened_ || framed_ || code_ != 0 || stalled_) return {};
  return std::max<Clock::duration>(Limit() - shown_, Clock::duration{});
}

}  // namespace lumbra::preview
