// Hover frames (one exact frame of a video, cut on demand and cached as a
// JPEG) and hover strips (sprite sheets made by the strip maker in a
// "preview.strip" job).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "childproc/run.h"
#include "core/format.h"
#include "core/json.h"
#include "core/paths.h"
#include "jobs/params.h"
#include "preview/internal.h"
#include "preview/service.h"

#include <nlohmann/json.hpp>

namespace lumbra::preview {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kFramesBudget = 64 * 1024 * 1024;
constexpr int64_t kFramesFloor = 48 * 1024 * 1024;
constexpr size_t kOutputTail = 8 * 1024;

// One hover-frame ffmpeg at a time in the whole program.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool taken = false;
};
Gate& FrameGate() {
  static Gate gate;
  return gate;
}

// One frames sweep at a time in the whole program.
std::mutex& SweepLock() {
  static std::mutex mu;
  return mu;
}

// Takes the gate unless ctx ends first.
bool TakeGate(const core::Context& ctx) {
  Gate& g = FrameGate();
  auto stop = ctx.AfterDone([&g] {
    { std::lock_guard lock(g.mu); }
    g.cv.notify_all();
  });
  bool ok;
  {
    std::unique_lock lock(g.mu);
    g.cv.wait(lock, [&] { return !g.taken || ctx.Done(); });
    ok = !g.taken && !ctx.Done();
    if (ok) g.taken = true;
  }
  stop();
  return ok;
}

void GiveGate() {
  Gate& g = FrameGate();
  {
    std::lock_guard lock(g.mu);
    g.taken = false;
  }
  g.cv.notify_all();
}

// Keeps the last kOutputTail bytes of what it is given.
void KeepTail(std::string& tail, std::string_view chunk) {
  tail.append(chunk);
  if (tail.size() > kOutputTail) tail.erase(0, tail.size() - kOutputTail);
}

}  // namespace

core::Result<void> ReadParams(const core::Json& obj, ItemParams& out) {
  if (auto r = jobs::ReadField(obj, "library", out.Library); !r) return r;
  return jobs::ReadField(obj, "item", out.Item);
}

jobs::Spec StripSpec(std::string_view library, std::string_view item,
                     std::vector<std::string> after) {
  core::Json params = core::Json::object();
  params["library"] = std::string(library);
  params["item"] = std::string(item);
  jobs::Spec spec;
  spec.Kind = "preview.strip";
  spec.Lane = "media";
  spec.Priority = -10;
  spec.Params = core::EncodeJSON(params);
  spec.Title = "Hover strip";
  spec.Owner = "library:" + std::string(library);
  spec.After = std::move(after);
  spec.Idempotent = true;
  return spec;
}

core::Result<std::string> Service::HoverFrame(const core::Context& ctx,
                                              const library::Item& item,
                                              double seconds, int side) {
  if (item.Kind != "video") return core::Fail(ErrCannotPlay);
  auto lib = HoldingLib(ctx, item);
  if (!lib) return core::Fail(lib.error());
  const std::string video = (*lib)->FilePath(item);
  auto key = FileKey(video);
  if (!key) return core::Fail(key.error());
  const std::string folder =
      core::Join(core::Join(Root((*lib)->ID()), "frames"), *key);
  const auto centis = static_cast<int64_t>(seconds * 100 + 0.5);
  const std::string path =
      core::Join(folder, core::Sprintf("%d-%d.jpg", centis, side));
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && st.st_size > 0) {
    internal::Touch(path, Now());
    return path;
  }
  if (!TakeGate(ctx)) return core::Fail(ctx.Err().value_or(core::ErrCancelled));
  struct Giver {
    ~Giver() { GiveGate(); }
  } giver;
  if (ctx.Done()) return core::Fail(*ctx.Err());
  auto tool = FindTool(ctx);
  if (!tool) return core::Fail(tool.error());
  if ((*tool)->FFmpeg.empty()) return core::Fail(ffmpeg::ErrNotSetUp);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return core::Fail("mkdir " + folder + ": " + ec.message());
  const std::string part = path + ".part";
  childproc::Command cmd;
  cmd.path = (*tool)->FFmpeg;
  cmd.args = {"-v",      "error",
              "-nostdin", "-noaccurate_seek",
              "-ss",     core::Sprintf("%.3f", std::max(seconds, 0.0)),
              "-i",      "file:" + video,
              "-map",    "0:v:0",
              "-frames:v", "1",
              "-an",     "-sn",
              "-vf",
              core::Sprintf("scale='min(%d,iw)':'min(%d,ih)':force_original_"
                            "aspect_ratio=decrease",
                            side, side),
              "-f",      "image2",
              "-update", "1",
              "-c:v",    "mjpeg",
              "-q:v",    "3",
              "-y",      "file:" + part};
  std::string output;
  cmd.on_stdout = [&output](std::string_view chunk) -> core::Result<void> {
    KeepTail(output, chunk);
    return {};
  };
  cmd.on_stderr = [&output](std::string_view chunk) { KeepTail(output, chunk); };
  auto run = childproc::Run(ctx, cmd, nullptr);
  if (!run) {
    ::unlink(part.c_str());
    if (ctx.Done()) return core::Fail(*ctx.Err());
    return core::Fail(core::Errorf("preview: frame at %.2fs: %s: %s", seconds,
                                   run.error().Message(), output));
  }
  if (struct stat st {}; ::stat(part.c_str(), &st) != 0 || st.st_size == 0) {
    ::unlink(part.c_str());
    return core::Fail("preview: ffmpeg wrote no frame");
  }
  if (::rename(part.c_str(), path.c_str()) != 0) {
    return core::Fail(internal::FileError("rename", part, errno));
  }
  StartFrameSweep((*lib)->ID());
  return path;
}

void Service::StartFrameSweep(const std::string& library) {
  std::lock_guard lock(sweeps_mu_);
  if (closed_) return;
  // Threads whose sweep has ended are joined as new ones start.
  std::erase_if(sweeps_, [](SweepThread& t) {
    if (!t.ended->load()) return false;
    t.thread.join();
    return true;
  });
  auto ended = std::make_shared<std::atomic<bool>>(false);
  sweeps_.push_back(SweepThread{std::thread([this, library, ended] {
                                  SweepFrames(library);
                                  ended->store(true);
                                }),
                                ended});
}

void Service::Close() {
  std::vector<SweepThread> threads;
  {
    std::lock_guard lock(sweeps_mu_);
    closed_ = true;
    threads.swap(sweeps_);
  }
  for (auto& t : threads) t.thread.join();
}

void Service::SweepFrames(const std::string& library) {
  std::unique_lock sweep(SweepLock(), std::try_to_lock);
  if (!sweep.owns_lock()) return;
  struct Frame {
    std::string path;
    int64_t size;
    int64_t mtime_ns;
  };
  std::vector<Frame> frames;
  int64_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(core::Join(Root(library), "frames"), ec);
  if (ec) return;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string path = it->path().string();
    if (!path.ends_with(".jpg")) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    frames.push_back({path, st.st_size,
                      int64_t{st.st_mtim.tv_sec} * 1000000000 +
                          st.st_mtim.tv_nsec});
    total += st.st_size;
  }
  if (total <= kFramesBudget) return;
  std::sort(frames.begin(), frames.end(),
            [](const Frame& a, const Frame& b) { return a.mtime_ns < b.mtime_ns; });
  for (const Frame& f : frames) {
    if (total <= kFramesFloor) break;
    if (::unlink(f.path.c_str()) != 0) continue;
    total -= f.size;
    ::rmdir(core::Dir(f.path).c_str());  // only when it became empty
  }
}

core::Result<std::string> Service::StripBase(std::string_view library,
                                             const std::string& file) const {
  auto key = FileKey(file);
  if (!key) return core::Fail(key.error());
  return core::Join(core::Join(Root(library), "strips"), *key);
}

std::optional<Sprite> Service::Strip(const library::Item& item) {
  if (item.Kind != "video" || !cfg_.Strips.Read) return std::nullopt;
  auto lib = HoldingLib(core::Context::Background(), item);
  if (!lib) return std::nullopt;
  auto base = StripBase((*lib)->ID(), (*lib)->FilePath(item));
  if (!base) return std::nullopt;
  return cfg_.Strips.Read(*base);
}

std::shared_ptr<jobs::Executor> Service::StripExecutor() {
  return std::make_shared<jobs::ExecutorFunc>(
      [this](const core::Context& ctx, const jobs::Job& job,
             const jobs::ProgressFunc& progress,
             const jobs::ChunkFunc&) { return RunStrip(ctx, job, progress); });
}

core::Result<std::string> Service::RunStrip(const core::Context& ctx,
                                            const jobs::Job& job,
                                            const jobs::ProgressFunc& progress) {
  auto [p, perr] = jobs::Params<ItemParams>(job);
  if (perr) return core::Fail(perr->AsError());
  if (p.Item.empty()) {
    return core::Fail(jobs::InvalidParams("no item", job).AsError());
  }
  auto lib = CurrentLib(p.Library);
  if (!lib) {
    return core::Fail(
        jobs::JobError("library_closed", lib.error().Message()).AsError());
  }
  auto item = (*lib)->Item(ctx, p.Item);
  if (!item) {
    if (item.error().Is(core::ErrNotFound)) return std::string(R"({"gone":true})");
    return core::Fail(item.error());
  }
  const std::string file = (*lib)->FilePath(*item);
  bool no_video = false;
  if (cfg_.Meta) {
    auto stored = cfg_.Meta(ctx, **lib, *item);
    no_video = stored && stored->fresh && !stored->meta.Video;
  }
  if (no_video || item->Duration <= 0) return std::string(R"({"none":true})");
  auto base = StripBase((*lib)->ID(), file);
  if (!base) return core::Fail(base.error());
  if (progress) progress({.Stage = "strip", .Fraction = -1});
  const auto start = std::chrono::steady_clock::now();
  if (!cfg_.Strips.Make) {
    return core::Fail(jobs::JobError("strip_failed", "preview: no strip maker")
                          .AsError());
  }
  auto sprite = cfg_.Strips.Make(ctx, *base, file, item->Duration);
  if (!sprite) {
    if (ctx.Done()) return core::Fail(*ctx.Err());
    const bool no_ffmpeg = cfg_.Strips.NoFFmpeg &&
                           sprite.error().Is(*cfg_.Strips.NoFFmpeg);
    return core::Fail(jobs::JobError(no_ffmpeg ? "no_ffmpeg" : "strip_failed",
                                     sprite.error().Message())
                          .AsError());
  }
  Logf(core::Sprintf("preview: strip of %s: %d frames in %s", core::Base(file),
                     sprite->Count,
                     internal::Millis(std::chrono::steady_clock::now() - start)));
  core::Json out = core::Json::object();
  out["frames"] = sprite->Count;
  out["interval"] = sprite->Interval;
  return core::EncodeJSON(out);
}

}  // namespace lumbra::preview
