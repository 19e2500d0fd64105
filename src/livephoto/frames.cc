#include "livephoto/frames.h"

#include "childproc/run.h"
#include "core/format.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/records.h"
#include "core/strings.h"
#include "ffmpeg/render.h"
#include "livephoto/png_frames.h"

namespace lumbra::livephoto {

namespace internal {

std::vector<std::string> FrameArgs(const std::string& movie, int side,
                                   int fps) {
  return {"-hide_banner",
          "-loglevel",
          "error",
          "-nostdin",
          "-threads",
          "2",
          "-i",
          ffmpeg::InputArg(movie),
          "-an",
          "-vf",
          core::Sprintf("fps=%d,scale=w='min(iw,%d)':h='min(ih,%d)':"
                        "force_original_aspect_ratio=decrease",
                        fps, side, side),
          "-frames:v",
          std::to_string(kMaxFrames),
          "-threads",
          "2",
          "-f",
          "image2pipe",
          "-c:v",
          "png",
          "-pix_fmt",
          "rgba",
          "-pred",
          "none",
          "-compression_level",
          "1",
          "-"};
}

core::Result<void> Decode(const core::Context& ctx, const std::string& ffmpeg,
                          const std::string& movie, int side, int fps,
                          const std::function<imgfit::RGBA(int, int)>& alloc,
                          const std::function<bool(imgfit::RGBA)>& deliver) {
  if (ffmpeg.empty()) return core::Fail("livephoto: no ffmpeg");
  bool stopped = false;
  PNGFrames reader(alloc, [&](imgfit::RGBA frame) {
    if (!deliver(std::move(frame))) {
      stopped = true;
      return false;
    }
    return true;
  });
  std::optional<core::Error> remembered;
  childproc::Command cmd;
  cmd.path = ffmpeg;
  cmd.args = FrameArgs(movie, side, fps);
  cmd.on_stdout = [&](std::string_view chunk) -> core::Result<void> {
    // Past the last frame or a bad one, the rest is read and thrown away.
    if (remembered || reader.Delivered() >= kMaxFrames) return {};
    if (auto r = reader.Feed(chunk); !r) {
      if (stopped) return r;  // ends the child
      remembered = r.error();
    }
    return {};
  };
  childproc::Output out;
  auto run = childproc::Run(ctx, cmd, &out);
  if (stopped) {
    if (auto err = ctx.Err()) return core::Fail(*err);
    return {};
  }
  if (!remembered && reader.Delivered() < kMaxFrames) {
    if (auto r = reader.End(); !r) remembered = r.error();
  }
  if (reader.Delivered() > 0) return {};
  if (auto err = ctx.Err()) return core::Fail(*err);
  if (remembered) return core::Fail(*remembered);
  if (!run) {
    return core::Fail(core::Errorf("ffmpeg: %v: %s", run.error(),
                                   core::TrimSpace(out.stderr_tail)));
  }
  return core::Fail(core::Errorf("livephoto: no frames in %s", movie));
}

}  // namespace internal

core::Result<MotionFrames> Frames(const core::Context& ctx,
                                  const std::string& ffmpeg,
                                  const std::string& movie, int side, int fps) {
  MotionFrames out;
  auto r = internal::Decode(
      ctx, ffmpeg, movie, side, fps, [](int, int) { return imgfit::RGBA{}; },
      [&](imgfit::RGBA frame) {
        out.Frames.push_back(std::move(frame));
        return true;
      });
  if (!r) return core::Fail(r.error());
  std::chrono::nanoseconds each(1'000'000'000 / std::max(fps, 1));
  out.Times.assign(out.Frames.size(), each);
  return out;
}

FrameStream::FrameStream(std::string ffmpeg, std::string movie, int side,
                         int fps, int queue)
    : scope_(core::WithCancel(core::Context::Background())),
      capacity_(static_cast<size_t>(std::max(queue, 1))) {
  // Cancelling wakes a decoder waiting on a full queue.
  ctx_.AfterDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  thread_ =
      std::jthread([this, ffmpeg = std::move(ffmpeg), movie = std::move(movie),
                    side, fps] { Decode(ffmpeg, movie, side, fps); });
}

FrameStream::~FrameStream() {
  Cancel();
  if (thread_.joinable()) thread_.join();
}

void FrameStream::Decode(std::string ffmpeg, std::string movie, int side,
                         int fps) {
  auto r = internal::Decode(
      ctx_, ffmpeg, movie, side, fps,
      [this](int w, int h) { return Take(w, h); },
      [this](imgfit::RGBA frame) { return Put(std::move(frame)); });
  if (!r && !ctx_.Done()) {
    core::LogFrom("livephoto", core::kWarning,
                  core::Sprintf("livephoto: the motion %s: %v",
                                core::Base(movie), r.error()));
  }
  std::lock_guard lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

imgfit::RGBA FrameStream::Take(int width, int height) {
  std::lock_guard lock(mu_);
  while (!spares_.empty()) {
    imgfit::RGBA pic = std::move(spares_.back());
    spares_.pop_back();
    if (pic.Width == width && pic.Height == height) return pic;
  }
  return imgfit::RGBA{};
}

bool FrameStream::Put(imgfit::RGBA frame) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return queue_.size() < capacity_ || ctx_.Done(); });
  if (ctx_.Done()) return false;
  queue_.push_back(std::move(frame));
  cv_.notify_all();
  return true;
}

std::optional<imgfit::RGBA> FrameStream::Next() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !queue_.empty() || closed_; });
  if (queue_.empty()) return std::nullopt;
  imgfit::RGBA frame = std::move(queue_.front());
  queue_.pop_front();
  cv_.notify_all();
  return frame;
}

void FrameStream::Recycle(imgfit::RGBA picture) {
  std::lock_guard lock(mu_);
  if (spares_.size() < capacity_ + 2) spares_.push_back(std::move(picture));
}

void FrameStream::Cancel() {
  scope_.second();
  std::lock_guard lock(mu_);
  cv_.notify_all();
}

std::unique_ptr<FrameStream> Stream(const std::string& ffmpeg,
                                    const std::string& movie, int side, int fps,
                                    int queue) {
  return std::make_unique<FrameStream>(ffmpeg, movie, side, fps, queue);
}

}  // namespace lumbra::livephoto
