// Watches one opened source for its viewer: whether it plays, failed, or
// stalled without a first frame within a limit of time actually shown.
#ifndef LUMBRA_PREVIEW_WATCHDOG_H_
#define LUMBRA_PREVIEW_WATCHDOG_H_

#include <chrono>

#include "preview/service.h"

namespace lumbra::preview {

enum Verdict {
  VerdictWait = 0,     // keep waiting
  VerdictPlaying = 1,  // a first frame was shown
  VerdictStalled = 2,  // no first frame within the limit of shown time
  VerdictFailed = 3,   // a media error or "no picture"
  VerdictIdle = 4,     // nothing to watch, or the verdict was given
};

// Owned by one viewer and used from its thread only.
class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  // Shown time before a stall: 15 s for a live source, 10 s otherwise.
  static constexpr Clock::duration kLiveLimit = std::chrono::seconds(15);
  static constexpr Clock::duration kLimit = std::chrono::seconds(10);
  // The most one tick adds.
  static constexpr Clock::duration kMaxTick = std::chrono::milliseconds(300);

  void Opened(const Source& src);
  // A tick at now; only time while shown counts.
  void Count(Clock::time_point now, bool shown);
  void FirstFrame() { framed_ = true; }
  // A media error; codes of 0 or below record 1.
  void Failed(int code) { code_ = code > 0 ? code : 1; }
  // A video without picture, unless a code is set.
  void NoPicture() {
    if (code_ == 0) code_ = -1;
  }
  // The code for Unplayable: 0 for "no picture".
  int Code() const { return code_ >= 0 ? code_ : 0; }
  void Stop() { *this = Watchdog(); }
  const preview::Source& Source() const { return src_; }
  Clock::duration Shown() const { return shown_; }
  Verdict Check();
  Clock::duration Remaining() const;

 private:
  Clock::duration Limit() const { return src_.Live ? kLiveLimit : kLimit; }

  preview::Source src_;
  bool opened_ = false;
  Clock::time_point last_{};
  Clock::duration shown_{};
  bool framed_ = false;
  int code_ = 0;
  bool stalled_ = false;
};

}  // namespace lumbra::preview

#endif  // LUMBRA_PREVIEW_WATCHDOG_H_
