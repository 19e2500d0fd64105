// The frames of a Live Photo's movie for playing it: ffmpeg decodes, resamples
// to a frame rate and scales the movie down, writing PNG frames to its
// standard output, which are decoded here as they come. Frames gives them
// all at once; Stream hands them over one by one while ffmpeg runs.
#ifndef LUMBRA_LIVEPHOTO_FRAMES_H_
#define LUMBRA_LIVEPHOTO_FRAMES_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "imgfit/picture.h"

namespace lumbra::livephoto {

// The most frames one call decodes.
inline constexpr int kMaxFrames = 150;

struct MotionFrames {
  std::vector<imgfit::RGBA> Frames;             // straight RGBA
  std::vector<std::chrono::nanoseconds> Times;  // one per frame, all equal
};

// The frames of the movie at movie, at fps frames a second (at least 1),
// scaled down (never up) to fit side × side, at most kMaxFrames. Errors:
// "livephoto: no ffmpeg" for an empty ffmpeg path; the first frame's
// decoding error; "ffmpeg: <exit>: <standard error>" when ffmpeg failed
// before a frame; "livephoto: no frames in <movie>"; the context's error.
// A failure after the first frame keeps the frames so far and succeeds.
core::Result<MotionFrames> Frames(const core::Context& ctx,
                                  const std::string& ffmpeg,
                                  const std::string& movie, int side, int fps);

// Frames of a movie handed over as they are decoded, through a queue of a
// few frames; the decoding runs on a thread of its own until the frames end,
// decoding fails (logged as "livephoto: the motion <name>: <error>") or
// Cancel. Pictures given back through Recycle are reused.
class FrameStream {
 public:
  FrameStream(std::string ffmpeg, std::string movie, int side, int fps,
              int queue);
  // Cancels and waits for the decoding to end.
  ~FrameStream();
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  // The next frame, waiting for it; none once the queue is closed and empty.
  std::optional<imgfit::RGBA> Next();
  // Takes back a picture the caller is done with, without waiting; dropped
  // when the pool of spares is full.
  void Recycle(imgfit::RGBA picture);
  // Ends the decoding: ffmpeg is stopped and the queue closed.
  void Cancel();

 private:
  void Decode(std::string ffmpeg, std::string movie, int side, int fps);
  imgfit::RGBA Take(int width, int height);
  bool Put(imgfit::RGBA frame);

  // The decoding's context and the function that cancels it.
  std::pair<core::Context, std::function<void()>> scope_;
  const core::Context& ctx_ = scope_.first;
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<imgfit::RGBA> queue_;    // guarded by mu_
  std::vector<imgfit::RGBA> spares_;  // guarded by mu_
  bool closed_ = false;               // guarded by mu_
  std::jthread thread_;               // last: started once the rest is ready
};

// A FrameStream started at once.
std::unique_ptr<FrameStream> Stream(const std::string& ffmpeg,
                                    const std::string& movie, int side, int fps,
                                    int queue);

namespace internal {
// The ffmpeg arguments of a decoding.
std::vector<std::string> FrameArgs(const std::string& movie, int side, int fps);
// Decodes the movie's frames into pictures from alloc, handing each to
// deliver, which answers whether to go on.
core::Result<void> Decode(const core::Context& ctx, const std::string& ffmpeg,
                          const std::string& movie, int side, int fps,
                          const std::function<imgfit::RGBA(int, int)>& alloc,
                          const std::function<bool(imgfit::RGBA)>& deliver);
}  // namespace internal

}  // namespace lumbra::livephoto

#endif  // LUMBRA_LIVEPHOTO_FRAMES_H_
