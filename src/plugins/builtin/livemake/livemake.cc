#include "plugins/builtin/livemake/livemake.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "childproc/run.h"
#include "core/format.h"
#include "core/json.h"
#include "core/strings.h"
#include "plugins/api/env.h"
#include "plugins/builtin/imagekit/names.h"

namespace lumbra::plugins::builtin::livemake {

namespace {

// The recorder's answer is a short object; more fails the run.
constexpr size_t kAnswerLimit = 1 << 20;
constexpr int kMaxSide = 1920;

std::string Text(const core::Json& j, const char* key) {
  const core::Json* v = core::FindKey(j, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : "";
}

}  // namespace

std::string Params::JSON() const {
  core::Json j = core::Json::object();
  j["in"] = In;
  j["start"] = Start;
  j["duration"] = Duration;
  j["still"] = Still;
  if (MaxSide != 0) j["maxSide"] = MaxSide;
  j["dir"] = Dir;
  j["name"] = Name;
  return core::EncodeJSON(j);
}

core::Result<Made> ParseMade(std::string_view text) {
  auto j = core::ParseJSON(text);
  if (!j) return core::Fail(j.error());
  if (!j->is_object()) return core::Fail("not a JSON object");
  return Made{Text(*j, "still"), Text(*j, "motion"), Text(*j, "id"),
              Text(*j, "error")};
}

api::Manifest Plugin::Manifest() const {
  api::Manifest m;
  m.ID = "lumbra.video-livephoto";
  m.Version = "1.0.0";
  m.Kind = "action";
  m.Name = api::Localized("Make a Live Photo", "生成 Live Photo");
  m.Description = api::Localized(
      "Turns a few seconds of a video into a Live Photo — a photo and its "
      "short movie, as an iPhone takes them (new items).",
      "把视频的几秒钟做成 Live Photo：一张照片和它的短视频，和 iPhone "
      "拍的一样（新素材）。");
  m.Icon = "live-photo";
  m.Hue = "#c7820a";
  m.Accepts.Kinds = {"video"};
  m.Params = {
      {.ID = "start",
       .Type = "number",
       .Label = api::Localized("From", "开始于"),
       .Min = 0,
       .Max = 86400,
       .Step = 0.01,
       .Unit = "s",
       .Default = 0.0},
      {.ID = "duration",
       .Type = "slider",
       .Label = api::Localized("Length", "时长"),
       .Min = 1,
       .Max = 5,
       .Step = 0.5,
       .Unit = "s",
       .Default = 3.0},
      {.ID = "still",
       .Type = "slider",
       .Label = api::Localized("The photo at", "照片取自"),
       .Min = 0,
       .Max = 100,
       .Step = 5,
       .Unit = "%",
       .Default = 50.0},
  };
  m.Output = "new-item";
  m.Permissions = {"items.read", "items.create"};
  m.Requires.Helpers = {kRecorder};
  m.Requires.MacOS = true;
  return m;
}

Params Request(const api::Run& run) {
  const api::Input& input = run.Items.front();
  double start = run.Params.Num("start").value_or(0);
  double length = run.Params.Num("duration").value_or(0);
  double still = run.Params.Num("still").value_or(0);
  double d = input.Item.Duration;
  if (d > 0) {
    start = std::min(start, std::max(d - 0.5, 0.0));
    length = std::min(length, d - start);
  }
  return {.In = input.Path,
          .Start = start,
          .Duration = length,
          .Still = length * still / 100,
          .MaxSide = kMaxSide,
          .Dir = run.WorkDir,
          .Name = imagekit::Stem(input.Item) + " Live"};
}

core::Result<api::Result> Plugin::Run(const core::Context& ctx,
                                      const api::Run& run) const {
  auto input = api::PreviewInput(run);
  if (!input) return core::Fail(input.error());
  std::string recorder = run.Env->Helper(kRecorder);
  if (recorder.empty()) {
    return core::Fail(core::Errorf(
        "%s is missing (a development build of Lumbra)", kRecorder));
  }
  Params params = Request(run);
  run.Report(-1);

  childproc::Command cmd;
  cmd.path = recorder;
  cmd.args = {"livephoto", params.JSON()};
  cmd.stdout_limit = kAnswerLimit;
  childproc::Output out;
  auto ran = childproc::Run(ctx, cmd, &out);
  auto made = ParseMade(core::TrimSpace(out.stdout_data));
  if (!made || !made->Error.empty() || !ran) {
    if (auto err = ctx.Err()) return core::Fail(*err);
    if (made && !made->Error.empty()) return core::Fail(made->Error);
    if (!ran) {
      return core::Fail(core::Errorf("%s: %v %s", kRecorder, ran.error(),
                                     core::TrimSpace(out.stderr_tail)));
    }
    return core::Fail(core::Errorf("%s: %v", kRecorder, made.error()));
  }
  std::string name = input->Item.Name + " Live";
  api::Result result;
  result.Files.push_back({.Path = made->Still, .Name = name});
  result.Files.push_back(
      {.Path = made->Motion, .Name = name, .Duration = params.Duration});
  return result;
}

}  // namespace lumbra::plugins::builtin::livemake
