#include "plugins/builtin/extractaudio/extractaudio.h"

#include <algorithm>

#include "core/paths.h"
#include "ffmpeg/render.h"
#include "humanize/durations.h"
#include "i18n/i18n.h"
#include "plugins/api/env.h"
#include "plugins/builtin/imagekit/names.h"
#include "plugins/builtin/videokit/videokit.h"

namespace lumbra::plugins::builtin::extractaudio {

namespace {

api::Param Seconds(std::string id, std::string en, std::string zh) {
  api::Param p;
  p.ID = std::move(id);
  p.Type = "number";
  p.Label = {{"en", std::move(en)}, {"zh-Hans", std::move(zh)}};
  p.Min = 0;
  p.Max = 86400;
  p.Step = 0.01;
  p.Unit = "s";
  p.Optional = true;
  return p;
}

}  // namespace

api::Manifest Plugin::Manifest() const {
  api::Manifest m;
  m.ID = "lumbra.extract-audio";
  m.Version = "1.0.0";
  m.Kind = "action";
  m.Name = {{"en", "Extract Audio"}, {"zh-Hans", "提取音频"}};
  m.Description = {
      {"en", "Saves a video's sound as M4A, MP3 or WAV (a new item)."},
      {"zh-Hans", "把视频的声音存成 M4A、MP3 或 WAV（新素材）。"}};
  m.Icon = "music-note-2";
  m.Hue = "#c2418f";
  m.Accepts.Kinds = {"video"};
  m.Accepts.Multi = true;
  api::Param format;
  format.ID = "format";
  format.Type = "select";
  format.Label = {{"en", "Format"}, {"zh-Hans", "格式"}};
  format.Default = std::string("m4a");
  format.Options = {api::Choice("m4a", "M4A (AAC)", "M4A（AAC）"),
                    api::Choice("mp3", "MP3", "MP3"),
                    api::Choice("wav", "WAV (lossless)", "WAV（无损）")};
  m.Params = {Seconds("start", "From", "开始于"),
              Seconds("end", "To", "结束于"), format};
  m.Output = "new-item";
  m.Dests = {"export"};
  m.Permissions = {"items.read", "items.create"};
  m.Requires.Helpers = {"ffmpeg"};
  m.Timeline = api::Timeline{.In = "start", .Out = "end", .Preview = "audio"};
  return m;
}

std::pair<double, double> Stretch(const api::Values& values, double duration) {
  double start = values.Num("start").value_or(0);
  auto end_value = values.Num("end");
  double end = end_value.value_or(0);
  if (!end_value || end <= 0 || (duration > 0 && duration < end)) {
    end = duration;
  }
  // A start at or past the end would give no length (or a negative one
  // when the duration is unknown): the stretch then begins at 0.
  if (start < 0 || start >= end) start = 0;
  return {start, end};
}

std::vector<std::string> Trim(const std::vector<std::string>& args,
                              double start, double end, double duration) {
  if (start <= 0 && (end <= 0 || end >= duration)) return args;
  std::vector<std::string> cut;
  if (start > 0) cut.insert(cut.end(), {"-ss", ffmpeg::Seconds3(start)});
  if (start < end) cut.insert(cut.end(), {"-t", ffmpeg::Seconds3(end - start)});
  auto at = std::find(args.begin(), args.end(), "-i");
  if (at == args.end()) return args;
  std::vector<std::string> out(args.begin(), at);
  out.insert(out.end(), cut.begin(), cut.end());
  out.insert(out.end(), at, args.end());
  return out;
}

core::Result<api::Result> Plugin::Run(const core::Context& ctx,
                                      const api::Run& run) const {
  auto input = api::PreviewInput(run);
  if (!input) return core::Fail(input.error());
  auto info = videokit::Probe(ctx, *run.Env, input->Path);
  if (!info) return core::Fail(info.error());
  if (info->AudioCodec.empty()) {
    return core::Fail(i18n::T("%s has no sound", input->Item.Name));
  }
  auto tool = run.Env->FFmpeg();
  if (!tool) return core::Fail(tool.error());

  // The form always holds a format; a run without one writes M4A.
  std::string format = run.Params.Str("format");
  if (format.empty()) format = "m4a";
  std::vector<std::string> args = ffmpeg::AudioArgs(input->Path, format, false);
  if (format == "m4a" && info->AudioCodec != "aac") {
    args = {"-i",   ffmpeg::InputArg(input->Path),
            "-map", "0:a:0",
            "-vn",  "-c:a",
            "aac",  "-b:a",
            "192k", "-f",
            "ipod"};
  }
  double duration = info->Duration;
  auto [start, end] = Stretch(run.Params, duration);
  args = Trim(args, start, end, duration);

  std::string name = imagekit::Stem(input->Item);
  if (start > 0 || end < duration) {
    name += " " + humanize::FileClock(start) + "–" + humanize::FileClock(end);
  }
  std::string out = core::Join(run.WorkDir, name + "." + format);
  if (auto r = (*tool)->Run(ctx, args, out, run.Progress, end - start); !r) {
    return core::Fail(r.error());
  }
  api::Result result;
  result.Files.push_back({.Path = out, .Duration = end - start});
  return result;
}

}  // namespace lumbra::plugins::builtin::extractaudio
