#include "plugins/builtin/videotrim/videotrim.h"

#include <cmath>

#include "core/format.h"
#include "core/paths.h"
#include "humanize/durations.h"
#include "i18n/i18n.h"
#include "plugins/api/env.h"
#include "plugins/builtin/imagekit/names.h"
#include "plugins/builtin/videokit/videokit.h"

namespace lumbra::plugins::builtin::videotrim {

namespace {

// The shortest stretch the in and out points may make, in seconds.
constexpr double kMinClip = 0.1;

// The extension of the last element of path, dot included; "" when none.
std::string ExtOf(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos ||
      (slash != std::string_view::npos && dot < slash)) {
    return "";
  }
  return std::string(path.substr(dot));
}

// The counted frame rate of a bit rate: above 30 frames a second count at
// half.
double CountedRate(double r) {
  if (r <= 0) r = 30;
  return r <= 30 ? r : 30 + 0.5 * (r - 30);
}

// Cuts from..to (seconds) of the input into the work folder.
core::Result<api::File> Cut(const core::Context& ctx, const api::Run& run,
                            int number, const ffmpeg::ProgressFunc& progress,
                            double from, double to, const api::Input& input,
                            const ffmpeg::MediaInfo& info) {
  bool fast = run.Params.Str("mode") == "fast";
  std::string ext = fast && !info.MP4Family() ? ExtOf(input.Path) : ".mp4";
  std::string label = humanize::FileClock(from) + "–" + humanize::FileClock(to);
  if (number > 0) label = core::Sprintf("%d %s", number, label);
  std::string out = core::Join(
      run.WorkDir,
      core::Sprintf("%s %s%s", imagekit::Stem(input.Item), label, ext));

  api::File file{.Path = out,
                 .Name = input.Item.Name + " " + label,
                 .Duration = to - from};
  if (fast) {
    auto tool = run.Env->FFmpeg();
    if (!tool) return core::Fail(tool.error());
    std::vector<std::string> args = {"-ss",
                                     ffmpeg::Seconds3(from),
                                     "-t",
                                     ffmpeg::Seconds3(to - from),
                                     "-i",
                                     ffmpeg::InputArg(input.Path),
                                     "-map",
                                     "0",
                                     "-c",
                                     "copy",
                                     "-avoid_negative_ts",
                                     "make_zero"};
    if (ext == ".mp4") {
      args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
    }
    if (auto r = (*tool)->Run(ctx, args, out, progress, to - from); !r) {
      return core::Fail(r.error());
    }
    file.Width = info.Width;
    file.Height = info.Height;
    return file;
  }

  double fps = api::ParseNumber(run.Params.Str("fps")).value_or(0);
  std::string short_side = run.Params.Str("scale");
  auto [w, h] = ffmpeg::OutputSize(info.Width, info.Height, short_side);
  videokit::Request req{.Input = input.Path,
                        .Output = out,
                        .Trim = videokit::Trim{from, to},
                        .ShortSide = short_side,
                        .Codec = info.VideoCodec == "hevc" ? "hevc" : "h264",
                        .Bitrate = ClipBitrate(info, fps, short_side),
                        .FPS = fps};
  if (auto r = videokit::Encode(ctx, *run.Env, req, progress, info, nullptr);
      !r) {
    return core::Fail(r.error());
  }
  file.Width = w;
  file.Height = h;
  return file;
}

}  // namespace

api::Manifest Plugin::Manifest() const {
  api::Manifest m;
  m.ID = "lumbra.video-trim";
  m.Version = "1.0.0";
  m.Kind = "action";
  m.Name = api::Localized("Cut a Clip", "视频截取");
  m.Description = api::Localized(
      "Saves the part between an in and an out point as a new item.",
      "把入点到出点之间的片段存成新素材。");
  m.Icon = "scissors";
  m.Hue = "#5b6cf0";
  m.Accepts.Kinds = {"video"};
  m.Accepts.Live = true;

  api::Param start{.ID = "start",
                   .Type = "number",
                   .Label = api::Localized("In point", "入点"),
                   .Min = 0,
                   .Max = 86400,
                   .Step = 0.01,
                   .Unit = "s",
                   .Default = 0.0};
  api::Param end{.ID = "end",
                 .Type = "number",
                 .Label = api::Localized("Out point", "出点"),
                 .Min = 0,
                 .Max = 86400,
                 .Step = 0.01,
                 .Unit = "s",
                 .Optional = true};
  api::Param mode{.ID = "mode",
                  .Type = "select",
                  .Label = api::Localized("Cut", "方式"),
                  .Options = {api::Choice("precise", "Precise (re-encoded)",
                                          "精确（重新编码）"),
                              api::Choice("fast", "Fast (from the key frame)",
                                          "快速（从关键帧开始）")},
                  .Default = std::string("precise")};
  api::Param scale{.ID = "scale",
                   .Type = "select",
                   .Label = api::Localized("Size", "尺寸"),
                   .Options = videokit::ShortSides(),
                   .Default = std::string(""),
                   .ShowIf = {{"mode", {"precise"}}}};
  api::Param fps{
      .ID = "fps",
      .Type = "select",
      .Label = api::Localized("Frame rate", "帧率"),
      .Options = {api::Choice("", "Same as the original", "与原视频相同")},
      .Default = std::string(""),
      .ShowIf = {{"mode", {"precise"}}}};
  for (const char* rate : {"30", "24", "15"}) {
    fps.Options.push_back(api::Choice(rate, rate + std::string(" fps"),
                                      rate + std::string(" fps")));
  }
  api::Param spans{.ID = "spans",
                   .Type = "text",
                   .Label = api::Localized("Parts", "片段"),
                   .Default = std::string("")};
  m.Params = {start, end, mode, scale, fps, spans};
  m.Output = "new-item";
  m.Dests = {"export"};
  m.Permissions = {"items.read", "items.create", "engine:media.render"};
  m.Requires.Helpers = {"ffmpeg"};
  m.VersionLabel = "clip";
  m.Timeline = api::Timeline{
      .In = "start", .Out = "end", .Preview = "clip", .Spans = "spans"};
  return m;
}

int64_t ClipBitrate(const ffmpeg::MediaInfo& info, double fps,
                    std::string_view short_side) {
  auto [w, h] = ffmpeg::OutputSize(info.Width, info.Height, short_side);
  double r = info.FPS;
  if (fps > 0 && (r <= 0 || fps < r)) r = fps;
  double bits = *ffmpeg::QualityBits("high") * w * h * CountedRate(r);
  return static_cast<int64_t>(std::round(bits));
}

core::Result<api::Result> Plugin::Run(const core::Context& ctx,
                                      const api::Run& run) const {
  auto input = api::PreviewInput(run);
  if (!input) return core::Fail(input.error());
  auto info = videokit::Probe(ctx, *run.Env, input->Path);
  if (!info) return core::Fail(info.error());
  double duration = info->Duration;

  std::vector<api::Span> spans =
      api::ParseSpans(run.Params.Str("spans"), duration);
  if (spans.empty()) {
    double start = run.Params.Num("start").value_or(0);
    auto end_value = run.Params.Num("end");
    double end = end_value.value_or(0);
    if (!end_value || end <= 0 || end > duration) end = duration;
    if (end - start < kMinClip) {
      return core::Fail(
          std::string(i18n::T("The out point must come after the in point")));
    }
    spans.push_back({start, end});
  }

  api::Result result;
  const auto n = static_cast<int>(spans.size());
  for (int i = 0; i < n; ++i) {
    ffmpeg::ProgressFunc progress;
    if (run.Progress) {
      progress = [&run, i, n](double x) { run.Progress((i + x) / n); };
    }
    auto file = Cut(ctx, run, n < 2 ? 0 : i + 1, progress, spans[i].From,
                    spans[i].To, *input, *info);
    if (!file) return core::Fail(file.error());
    result.Files.push_back(*std::move(file));
  }
  return result;
}

}  // namespace lumbra::plugins::builtin::videotrim
