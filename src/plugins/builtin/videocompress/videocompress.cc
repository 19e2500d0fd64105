#include "plugins/builtin/videocompress/videocompress.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/format.h"
#include "core/paths.h"
#include "i18n/i18n.h"
#include "imaging/imaging.h"
#include "plugins/api/env.h"
#include "plugins/builtin/imagekit/names.h"
#include "safeimage/decode.h"

namespace lumbra::plugins::builtin::videocompress {

namespace {

// The sound bit rate the encodes keep.
constexpr int64_t kAudioBitrate = 128'000;
// WeChat's file size budget and short side.
constexpr int64_t kWeChatBytes = 100'000'000;
// The pixel cap of the trial's stills.
constexpr int64_t kStillPixels = 268'435'456;
// The longest trial, in seconds, and the widest trial still.
constexpr double kSampleSecs = 3;
constexpr int kStillWidth = 480;

bool Sizing(std::string_view preset) {
  return preset == "target" || preset == "wechat";
}

core::Result<int64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return core::Fail(core::Errorf("stat %s: %s", path, std::strerror(errno)));
  }
  return static_cast<int64_t>(st.st_size);
}

core::Result<imgfit::RGBA> Picture(const std::string& path) {
  auto decoded = safeimage::DecodeFile(path, kStillPixels);
  if (!decoded) return core::Fail(decoded.error());
  return imaging::ToNRGBA(decoded->picture);
}

}  // namespace

api::Manifest Plugin::Manifest() const {
  api::Manifest m;
  m.ID = "lumbra.video-compress";
  m.Version = "1.0.0";
  m.Kind = "action";
  m.Name = api::Localized("Compress Videos", "视频压缩");
  m.Description = api::Localized(
      "Makes videos smaller by a quality or to stay under a size (WeChat's "
      "too), in H.264 or HEVC.",
      "按画质或目标大小（含「微信可发」）把视频变小，H.264 或 HEVC。");
  m.Icon = "clapperboard";
  m.Hue = "#5b6cf0";
  m.Badge = "MP4";
  m.Accepts.Kinds = {"video"};
  m.Accepts.Multi = true;
  api::Param preset{
      .ID = "preset",
      .Type = "select",
      .Label = api::Localized("Make it", "压缩到"),
      .Options = {api::Choice("high", "High quality", "高画质"),
                  api::Choice("medium", "Medium", "中等"),
                  api::Choice("small", "Small file", "小文件"),
                  api::Choice("target", "Under a size", "不超过指定大小"),
                  api::Choice("wechat", "Small enough for WeChat", "微信可发")},
      .Default = std::string("medium")};
  api::Param target{.ID = "targetMB",
                    .Type = "number",
                    .Label = api::Localized("At most", "不超过"),
                    .Min = 1,
                    .Max = 100000,
                    .Unit = "MB",
                    .Default = 100.0,
                    .ShowIf = {{"preset", {"target"}}}};
  api::Param codec{
      .ID = "codec",
      .Type = "select",
      .Label = api::Localized("Codec", "编码"),
      .Options = {api::Choice("h264", "H.264 (plays everywhere)",
                              "H.264（兼容最好）"),
                  api::Choice("hevc", "HEVC (smaller)", "HEVC（更小）")},
      .Default = std::string("h264")};
  api::Param scale{
      .ID = "scale",
      .Type = "select",
      .Label = api::Localized("Clarity", "清晰度"),
      .Options = videokit::ShortSides(),
      .Default = std::string(""),
      .ShowIf = {{"preset", {"high", "medium", "small", "target"}}}};
  m.Params = {preset, target, codec, scale};
  m.Output = "new-version";
  m.Replace = true;
  m.Dests = {"item", "export"};
  m.Permissions = {"items.read", "items.write-version", "engine:media.render"};
  m.Requires.Helpers = {"ffmpeg"};
  m.VersionLabel = "compressed";
  m.Timeline = api::Timeline{.Preview = "sample"};
  return m;
}

videokit::Request Job(const api::Values& values, std::string_view input,
                      std::string_view output, const ffmpeg::MediaInfo& info) {
  std::string codec = values.Str("codec");
  std::string short_side = values.Str("scale");
  std::string preset = values.Str("preset");
  double r = info.FPS;
  std::string quality = preset;
  int64_t target = 0;
  if (preset == "target") {
    quality = "high";
    target = static_cast<int64_t>(values.Num("targetMB").value_or(0) * 1e6);
  } else if (preset == "wechat") {
    short_side = "720";
    quality = "small";
    target = kWeChatBytes;
    r = std::min(r, 30.0);
  }
  auto [w, h] = ffmpeg::OutputSize(info.Width, info.Height, short_side);
  double bits =
      ffmpeg::QualityBits(quality).value_or(*ffmpeg::QualityBits("high"));
  if (codec == "hevc") bits *= 0.7;
  if (r <= 0) r = 30;
  double counted = r <= 30 ? r : 30 + (r - 30) * 0.5;
  auto bitrate = static_cast<int64_t>(std::round(bits * w * h * counted));
  if (target > 0) {
    int64_t fit = ffmpeg::TargetBitrate(
        target, info.AudioCodec.empty() ? 0 : kAudioBitrate,
        std::max(info.Duration, 0.0));
    if (preset == "target" || fit < bitrate) bitrate = fit;
  }
  return {.Input = std::string(input),
          .Output = std::string(output),
          .ShortSide = short_side,
          .Codec = codec,
          .Bitrate = bitrate};
}

core::Result<api::Result> Plugin::Run(const core::Context& ctx,
                                      const api::Run& run) const {
  auto input = api::PreviewInput(run);
  if (!input) return core::Fail(input.error());
  auto info = videokit::Probe(ctx, *run.Env, input->Path);
  if (!info) return core::Fail(info.error());
  std::string out =
      core::Join(run.WorkDir, imagekit::Stem(input->Item) + ".mp4");
  videokit::Request req = Job(run.Params, input->Path, out, *info);
  auto progress = [&run](double f) { run.Report(f); };
  if (auto r = videokit::Encode(ctx, *run.Env, req, progress, *info, nullptr);
      !r) {
    return core::Fail(r.error());
  }
  auto smaller = imagekit::Smaller(out, *input);
  if (!smaller) return core::Fail(smaller.error());
  api::Result result;
  if (!*smaller && !Sizing(run.Params.Str("preset"))) {
    result.Message =
        i18n::T("%s is already as small as this makes it: no new version",
                input->Item.Name);
    return result;
  }
  auto [w, h] = ffmpeg::OutputSize(info->Width, info->Height, req.ShortSide);
  result.Files.push_back({.Path = out,
                          .Width = w,
                          .Height = h,
                          .Duration = std::max(info->Duration, 0.0)});
  return result;
}

core::Result<void> Plugin::Estimate(const core::Context& ctx,
                                    const api::Run& run,
                                    api::Estimate* out) const {
  *out = {};
  for (const auto& input : run.Items) {
    out->Before += input.Item.Size;
    auto info = videokit::Probe(ctx, *run.Env, input.Path);
    if (!info) return core::Fail(info.error());
    videokit::Request req = Job(run.Params, input.Path, "", *info);
    double secs = std::max(info->Duration, 0.0);
    double rate = static_cast<double>(req.Bitrate) +
                  (info->AudioCodec.empty() ? 0 : kAudioBitrate);
    auto bytes = static_cast<int64_t>(rate * secs * 0.125 * 1.01);
    out->After += std::min(bytes, 3 * std::max<int64_t>(input.Item.Size, 1));
  }
  return {};
}

core::Result<api::Sample> Plugin::Sample(const core::Context& ctx,
                                         const api::Run& run, double at) const {
  auto input = api::PreviewInput(run);
  if (!input) return core::Fail(input.error());
  auto info = videokit::Probe(ctx, *run.Env, input->Path);
  if (!info) return core::Fail(info.error());
  auto tool = run.Env->FFmpeg();
  if (!tool) return core::Fail(tool.error());

  double duration = info->Duration;
  double secs = std::min(kSampleSecs, duration);
  double from = std::max(0.0, std::min(at, duration - secs));
  std::string sample = core::Join(run.WorkDir, "sample.mp4");
  videokit::Request req = Job(run.Params, input->Path, sample, *info);
  req.Trim = videokit::Trim{from, from + secs};
  if (auto r = videokit::Encode(ctx, *run.Env, req, nullptr, *info, nullptr);
      !r) {
    return core::Fail(r.error());
  }
  auto bytes = FileSize(sample);
  if (!bytes) return core::Fail(bytes.error());

  api::Sample out;
  out.Before = input->Item.Size;
  out.After = secs > 0 ? static_cast<int64_t>(*bytes / secs * duration) : 0;
  out.From = from;
  out.Secs = secs;
  out.Bytes = *bytes;
  int width = std::clamp(info->Width, 1, kStillWidth);
  std::string before = core::Join(run.WorkDir, "before.png");
  std::string after = core::Join(run.WorkDir, "after.png");
  if (auto r = (*tool)->Thumbnails(ctx, input->Path, {from + secs * 0.5},
                                   {before}, width, nullptr);
      !r) {
    return core::Fail(r.error());
  }
  if (auto r = (*tool)->Thumbnails(ctx, sample, {secs * 0.5}, {after}, width,
                                   nullptr);
      !r) {
    return core::Fail(r.error());
  }
  auto source = Picture(before);
  if (!source) return core::Fail(source.error());
  auto result = Picture(after);
  if (!result) return core::Fail(result.error());
  out.Source = *std::move(source);
  out.Result = *std::move(result);
  return out;
}

}  // namespace lumbra::plugins::builtin::videocompress
