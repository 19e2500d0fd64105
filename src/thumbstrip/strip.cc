#include "thumbstrip/strip.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "atomicfile/mkdir_all.h"
#include "atomicfile/read.h"
#include "atomicfile/write.h"
#include "core/format.h"
#include "core/record_reader.h"
#include "core/record_writer.h"
#include "ffmpeg/stills.h"
#include "ffmpeg/tool.h"
#include "safeimage/decode.h"
#include "thumbstrip/records.h"

namespace lumbra::thumbstrip {

const core::Error ErrNoFFmpeg = core::Error::Sentinel("thumbstrip: no ffmpeg");

namespace {

core::Error SysError(const std::string& what) {
  return core::Error(what + ": " + std::strerror(errno));
}

core::Result<Source> SourceOf(const std::string& video) {
  struct stat st{};
  if (::stat(video.c_str(), &st) != 0) return core::Fail(SysError(video));
  if (S_ISDIR(st.st_mode)) {
    return core::Fail(core::Errorf("thumbstrip: %s is a folder", video));
  }
  return Source{video, static_cast<int64_t>(st.st_size),
                static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                    st.st_mtim.tv_nsec};
}

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::string FramePath(const std::string& dir, int64_t n) {
  return dir + "/" + core::Sprintf("%05d.jpg", n);
}

core::Result<int> RunStrip(const core::Context& ctx, const std::string& path,
                           const ffmpeg::StripOptions& opts) {
  ffmpeg::Tool tool;
  tool.FFmpeg = path;
  return tool.Strip(ctx, opts, nullptr);
}

// A temporary folder removed at the end of the scope unless kept.
struct TempFolder {
  std::string path;
  bool keep = false;
  ~TempFolder() {
    if (!keep && !path.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  }
};

core::Result<std::string> MakeTemp(const std::string& parent,
                                   const std::string& prefix) {
  if (auto r = atomicfile::MkdirAll(parent, 0755); !r) return core::Fail(r.error());
  std::string pattern = parent + "/" + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return core::Fail(SysError(pattern));
  return pattern;
}

bool Cancelled(const core::Error& err) {
  return err.Is(core::ErrCancelled) || err.Is(core::ErrDeadlineExceeded);
}

}  // namespace

double Interval(double length) {
  if (length <= 1200) return 2;
  return std::ceil(length / 600 * 100) / 100;
}

struct Service::Call {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::string video;
  std::optional<core::Result<Strip>> result;
};

Service::Service(Config cfg) : Service(std::move(cfg), RunStrip) {}
Service::Service(Config cfg, StripFunc strip)
    : cfg_(std::move(cfg)), strip_(std::move(strip)) {}

core::Result<Strip> Service::Get(const core::Context& ctx,
                                 const std::string& folder,
                                 const std::string& video, double length) {
  if (length <= 0) return core::Fail("thumbstrip: the video's length is unknown");
  for (;;) {
    std::unique_lock lock(mu_);
    auto it = inflight_.find(folder);
    if (it == inflight_.end()) {
      auto call = std::make_shared<Call>();
      inflight_[folder] = call;
      lock.unlock();
      auto result = GetOnce(ctx, folder, video, length);
      lock.lock();
      inflight_.erase(folder);
      lock.unlock();
      {
        std::lock_guard call_lock(call->mu);
        call->video = video;
        call->result = result;
        call->done = true;
      }
      call->cv.notify_all();
      return result;
    }
    std::shared_ptr<Call> call = it->second;
    lock.unlock();
    auto unregister = ctx.AfterDone([call] {
      std::lock_guard call_lock(call->mu);
      call->cv.notify_all();
    });
    std::unique_lock call_lock(call->mu);
    call->cv.wait(call_lock, [&] { return call->done || ctx.Done(); });
    const bool done = call->done;
    call_lock.unlock();
    unregister();
    if (!done) return core::Fail(*ctx.Err());
    const auto& r = *call->result;
    if (!r && Cancelled(r.error())) {
      if (ctx.Done()) return core::Fail(*ctx.Err());
      continue;
    }
    if (call->video == video) return r;
  }
}

core::Result<Strip> Service::GetOnce(const core::Context& ctx,
                                     const std::string& folder,
                                     const std::string& video, double length) {
  auto src = SourceOf(video);
  if (!src) return core::Fail(src.error());
  const double interval = Interval(length);
  const std::string frames = folder + "/thumbs";
  if (auto data = atomicfile::ReadRegular(frames + "/strip.json", 1 << 20)) {
    if (auto json = core::ParseJSON(*data)) {
      Described d;
      if (core::ReadRecord(*json, d) && d.Version == 1 && d.Count > 0 &&
          Exists(FramePath(frames, 1)) && Exists(FramePath(frames, d.Count)) &&
          d.Src == *src && d.Interval == interval && d.Box == kBox) {
        return Strip{frames, d.Interval, d.Count, d.Width, d.Height};
      }
    }
  }
  const std::string path = cfg_.FFmpeg ? cfg_.FFmpeg() : "";
  if (path.empty()) return core::Fail(ErrNoFFmpeg);
  const auto start = std::chrono::steady_clock::now();
  auto strip = Make(ctx, folder, video, *src, interval, length);
  if (strip && cfg_.Logf) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    cfg_.Logf(core::Sprintf("thumbstrip: %s: %d frames every %.2f s in %ss",
                            folder, strip->Count, interval,
                            core::FormatFloat(ms.count() / 1000.0, 'f', -1)));
  }
  return strip;
}

core::Result<Strip> Service::Make(const core::Context& ctx,
                                  const std::string& folder,
                                  const std::string& video, const Source& src,
                                  double interval, double length) {
  auto tmp_path = MakeTemp(folder, ".thumbs-");
  if (!tmp_path) return core::Fail(tmp_path.error());
  TempFolder tmp{*tmp_path};

  ffmpeg::StripOptions opts;
  opts.Input = video;
  opts.Interval = interval;
  opts.Box = kBox;
  opts.Dir = tmp.path;
  opts.KeyframesOnly = true;
  opts.Duration = length;
  auto count = strip_(ctx, cfg_.FFmpeg(), opts);
  if (!count) {
    if (ctx.Done()) return core::Fail(*ctx.Err());
    return core::Fail(count.error());
  }

  const std::string first = FramePath(tmp.path, 1);
  const int fd = ::open(first.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::Fail(SysError(first));
  safeimage::FileReader reader(fd, first);
  auto cfg = safeimage::DecodeConfig(reader, 0);
  ::close(fd);
  if (!cfg) {
    return core::Fail(core::Errorf("thumbstrip: the first frame: %w", cfg.error()));
  }

  Described d{1, src, interval, kBox, *count, cfg->width, cfg->height};
  core::Json json;
  if (auto r = core::WriteRecord(d, json); !r) return core::Fail(r.error());
  if (auto r = atomicfile::WriteRuntime(tmp.path + "/strip.json",
                                        core::EncodeJSON(json, {.indent = 2}), 0644);
      !r) {
    return core::Fail(r.error());
  }
  if (ctx.Done()) return core::Fail(*ctx.Err());

  const std::string frames = folder + "/thumbs";
  TempFolder old;
  if (Exists(frames)) {
    old.path = tmp.path + "-old";
    if (::rename(frames.c_str(), old.path.c_str()) != 0) {
      const auto err = SysError(frames);
      old.path.clear();
      return core::Fail(err);
    }
  }
  if (::rename(tmp.path.c_str(), frames.c_str()) != 0) {
    return core::Fail(SysError(frames));
  }
  tmp.keep = true;
  return Strip{frames, interval, *count, cfg->width, cfg->height};
}

core::Result<thumbstrip::Sprite> Service::Sprite(const core::Context& ctx,
                                                 const std::string& base,
                                                 const std::string& video,
                                                 double length) {
  auto src = SourceOf(video);
  if (!src) return core::Fail(src.error());
  auto [old, usable] = ReadSprite(base);
  if (usable && old.Src == *src && old.Interval == Interval(length)) return old;

  const std::string parent = std::filesystem::path(base).parent_path().string();
  auto tmp_path = MakeTemp(parent.empty() ? "." : parent, ".strip-");
  if (!tmp_path) return core::Fail(tmp_path.error());
  TempFolder tmp{*tmp_path};
  auto strip = Get(ctx, tmp.path, video, length);
  if (!strip) return core::Fail(strip.error());
  auto sprite = PackSprite(strip->Dir, strip->Count, strip->Width,
                           strip->Height, base, strip->Interval);
  if (!sprite) return sprite;
  sprite->Duration = length;
  sprite->Src = *src;
  if (auto r = WriteSprite(base, *sprite); !r) return core::Fail(r.error());
  return sprite;
}

}  // namespace lumbra::thumbstrip
