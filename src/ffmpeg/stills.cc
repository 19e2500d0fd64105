#include "ffmpeg/stills.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "atomicfile/read.h"
#include "childproc/run.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/strings.h"
#include "ffmpeg/run.h"
#include "ffmpeg/run_internal.h"
#include "ffmpeg/tool.h"

namespace lumbra::ffmpeg {

namespace {

constexpr double kDefaultThreshold = 0.3;
constexpr int kDefaultBox = 160;
// A scene list holds a few lines per scene change.
constexpr int64_t kMaxSceneList = 64 << 20;
constexpr char kFilterBreakers[] = "\\':,;[]";

std::string ErrnoText(int err) {
  return std::error_code(err, std::generic_category()).message();
}

// Calls fn for every complete line fed; keeps the unfinished rest.
class LineSplitter {
 public:
  template <typename Fn>
  void Feed(std::string_view chunk, Fn&& fn) {
    pending_.append(chunk);
    size_t start = 0;
    for (size_t nl; (nl = pending_.find('\n', start)) != std::string::npos;
         start = nl + 1) {
      fn(std::string_view(pending_).substr(start, nl - start));
    }
    pending_.erase(0, start);
  }
  template <typename Fn>
  void Finish(Fn&& fn) {
    if (!pending_.empty()) fn(std::string_view(pending_));
    pending_.clear();
  }

 private:
  std::string pending_;
};

// Scene detection through the showinfo filter's log lines, for builds
// without the metadata filter.
core::Result<std::vector<double>> ScenesShowinfo(const Tool& tool,
                                                 const core::Context& ctx,
                                                 const SceneOptions& opts,
                                                 double threshold,
                                                 const ProgressFunc& progress) {
  std::string filter =
      core::Sprintf("scale=w=320:h=-2,select='gt(scene,%s)',showinfo",
                    core::FormatFloat(threshold, 'f', 3));
  childproc::Command cmd;
  cmd.path = tool.FFmpeg;
  cmd.args = {"-hide_banner",
              "-nostdin",
              "-loglevel",
              "info",
              "-nostats",
              "-progress",
              "pipe:1",
              "-threads",
              "2",
              "-i",
              internal::FileArg(opts.Input),
              "-map",
              "0:v:0",
              "-an",
              "-sn",
              "-dn",
              "-vf",
              filter,
              "-fps_mode",
              "passthrough",
              "-threads",
              "2",
              "-f",
              "null",
              "-"};
  ProgressReader reader(progress, opts.Duration);
  cmd.on_stdout = [&reader](std::string_view chunk) -> core::Result<void> {
    reader.Feed(chunk);
    return {};
  };
  std::vector<double> times;
  std::string last_message;
  auto line = [&](std::string_view text) {
    if (text.find("Parsed_showinfo") != std::string_view::npos) {
      std::vector<double> found = internal::SceneTimes(text);
      times.insert(times.end(), found.begin(), found.end());
    } else if (!core::TrimSpace(text).empty()) {
      last_message = std::string(core::TrimSpace(text));
    }
  };
  LineSplitter lines;
  cmd.on_stderr = [&](std::string_view chunk) { lines.Feed(chunk, line); };
  cmd.silence = tool.silence_limit;
  childproc::Output out;
  auto r = childproc::Run(ctx, cmd, &out);
  lines.Finish(line);
  if (!r) {
    if (ctx.Done() || core::Is(r.error(), childproc::ErrSilent)) {
      return core::Fail(
          internal::RunFailure(ctx, r.error(), out, tool.silence_limit));
    }
    return core::Fail(NewRunError(r.error(), LastLine(last_message)));
  }
  if (progress) progress(1);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

std::string ReadHead(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string head(limit, '\0');
  in.read(head.data(), static_cast<std::streamsize>(limit));
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

}  // namespace

core::Result<std::vector<double>> Tool::Scenes(
    const core::Context& ctx, const SceneOptions& opts,
    const ProgressFunc& progress) const {
  if (FFmpeg.empty()) return core::Fail(ErrNotSetUp);
  double threshold = opts.Threshold <= 0 ? kDefaultThreshold : opts.Threshold;

  std::string list = core::Join(opts.Dir, "scenes-XXXXXX.txt");
  int fd = ::mkstemps(list.data(), 4);
  if (fd < 0) {
    return core::Fail(core::Errorf("create %s: %s", list, ErrnoText(errno)));
  }
  ::close(fd);
  struct Remove {
    std::string path;
    ~Remove() { ::unlink(path.c_str()); }
  } remove{list};
  list = internal::AbsPath(list);
  if (list.find_first_of(kFilterBreakers) != std::string::npos) {
    return core::Fail(core::Errorf(
        "ffmpeg: a temporary folder ffmpeg cannot name: %s", list));
  }

  std::string filter = core::Sprintf(
      "scale=w=320:h=-2,select='gt(scene,%s)',metadata=mode=print:file=%s",
      core::FormatFloat(threshold, 'f', 3), list);
  auto r =
      Execute(ctx,
              {"-threads", "2", "-i", internal::FileArg(opts.Input), "-map",
               "0:v:0", "-an", "-sn", "-dn", "-vf", filter, "-fps_mode",
               "passthrough", "-threads", "2", "-f", "null", "-"},
              progress, opts.Duration);
  if (!r) {
    const RunError* run = r.error().As<RunError>();
    if (run != nullptr &&
        run->Tail.find("Filter not found") != std::string::npos) {
      return ScenesShowinfo(*this, ctx, opts, threshold, progress);
    }
    return core::Fail(r.error());
  }
  if (progress) progress(1);
  auto text = atomicfile::ReadRegular(list, kMaxSceneList);
  if (!text) return core::Fail(text.error());
  return internal::SceneTimes(*text);
}

core::Result<int> Tool::Strip(const core::Context& ctx,
                              const StripOptions& opts,
                              const ProgressFunc& progress) const {
  if (FFmpeg.empty()) return core::Fail(ErrNotSetUp);
  if (opts.Interval <= 0) {
    return core::Fail(core::Errorf("ffmpeg: strip interval %v", opts.Interval));
  }
  if (auto r = Execute(ctx, internal::StripArgs(opts), progress, opts.Duration);
      !r) {
    return core::Fail(r.error());
  }
  int count = 0;
  while (core::Exists(
      core::Join(opts.Dir, core::Sprintf("%05d.jpg", count + 1)))) {
    ++count;
  }
  if (count == 0) {
    return core::Fail(
        NewRunError(core::Error("no frames"), "the video gave no frames"));
  }
  if (progress) progress(1);
  return count;
}

core::Result<void> Tool::Thumbnails(const core::Context& ctx,
                                    std::string_view input,
                                    const std::vector<double>& times,
                                    const std::vector<std::string>& outputs,
                                    int width,
                                    std::vector<Frame>* frames) const {
  std::vector<Frame> local;
  if (frames == nullptr) frames = &local;
  frames->clear();
  if (times.size() != outputs.size()) {
    return core::Fail(core::Errorf("ffmpeg: %d times for %d outputs",
                                   times.size(), outputs.size()));
  }
  for (size_t i = 0; i < times.size(); ++i) {
    std::vector<std::string> args = {
        "-ss",       core::FormatFloat(std::max(times[i], 0.0), 'f', 3),
        "-i",        internal::FileArg(input),
        "-map",      "0:v:0",
        "-frames:v", "1",
        "-an",       "-sn"};
    if (width > 0) {
      args.insert(args.end(), {"-vf", core::Sprintf("scale=%d:-2", width)});
    }
    // "-update 1": one picture, not a numbered sequence.
    args.insert(args.end(), {"-f", "image2", "-update", "1"});
    std::string ext = core::ToLowerASCII(
        std::filesystem::path(outputs[i]).extension().string());
    if (ext == ".png") {
      args.insert(args.end(), {"-c:v", "png"});
    } else {
      args.insert(args.end(), {"-c:v", "mjpeg", "-q:v", "3"});
    }
    if (auto r = Run(ctx, args, outputs[i], nullptr, 0); !r) return r;
    auto [w, h] = internal::PictureSize(ReadHead(outputs[i], 64 * 1024));
    frames->push_back(Frame{times[i], outputs[i], w, h});
  }
  return {};
}

namespace internal {

std::vector<std::string> StripArgs(const StripOptions& opts) {
  std::vector<std::string> args = {"-threads", "2"};
  if (opts.KeyframesOnly) args.insert(args.end(), {"-skip_frame", "nokey"});
  int box = opts.Box <= 0 ? kDefaultBox : opts.Box;
  std::string filter = core::Sprintf(
      "fps=fps=1/%s,scale=w=%d:h=%d:force_original_aspect_ratio=decrease:"
      "force_divisible_by=2",
      core::FormatFloat(opts.Interval, 'f', -1), box, box);
  int64_t frames = 0;
  if (opts.Duration > 0) {
    filter = core::Sprintf("tpad=stop_mode=clone:stop_duration=%d,",
                           static_cast<int64_t>(std::ceil(opts.Duration))) +
             filter;
    frames = std::max<int64_t>(
        1, static_cast<int64_t>(
               std::ceil(opts.Duration / opts.Interval - 0.000000001)));
  }
  args.insert(args.end(),
              {"-i", FileArg(opts.Input), "-map", "0:v:0", "-an", "-sn", "-dn",
               "-vf", filter, "-fps_mode", "passthrough"});
  if (frames > 0)
    args.insert(args.end(), {"-frames:v", std::to_string(frames)});
  args.insert(args.end(),
              {"-threads", "2", "-f", "image2", "-c:v", "mjpeg", "-q:v", "5",
               FileArg(core::Join(opts.Dir, "%05d.jpg"))});
  return args;
}

std::vector<double> SceneTimes(std::string_view text) {
  std::vector<double> times;
  constexpr std::string_view kPrefix = "pts_time:";
  for (std::string_view word : core::Fields(text)) {
    if (!word.starts_with(kPrefix) || word.size() == kPrefix.size()) continue;
    std::string number(word.substr(kPrefix.size()));
    char* end = nullptr;
    double t = std::strtod(number.c_str(), &end);
    if (end == number.c_str() || *end != '\0' || !std::isfinite(t)) continue;
    times.push_back(t);
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

std::pair<int, int> PictureSize(std::string_view b) {
  auto u8 = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[i]));
  };
  auto be16 = [&](size_t i) { return u8(i) << 8 | u8(i + 1); };
  auto be32 = [&](size_t i) { return be16(i) << 16 | be16(i + 2); };
  if (b.size() >= 24 && b.starts_with("\x89PNG\r\n\x1a\n") &&
      b.substr(12, 4) == "IHDR") {
    uint32_t w = be32(16), h = be32(20);
    if (w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX) {
      return {static_cast<int>(w), static_cast<int>(h)};
    }
    return {0, 0};
  }
  if (b.size() < 4 || u8(0) != 0xFF || u8(1) != 0xD8) return {0, 0};
  size_t pos = 2;
  while (pos + 4 <= b.size()) {
    if (u8(pos) != 0xFF) return {0, 0};
    uint32_t marker = u8(pos + 1);
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
      pos += 2;
      continue;
    }
    uint32_t len = be16(pos + 2);
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
               marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (pos + 9 > b.size()) return {0, 0};
      return {static_cast<int>(be16(pos + 7)), static_cast<int>(be16(pos + 5))};
    }
    if (len < 2) return {0, 0};
    pos += 2 + len;
  }
  return {0, 0};
}

}  // namespace internal

}  // namespace lumbra::ffmpeg
