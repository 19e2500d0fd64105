#include "plugins/builtin/livemake/livemake.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/context.h"
#include "core/json.h"
#include "ffmpeg/test_util.h"
#include "plugins/api/env.h"
#include "testutil/testutil.h"

namespace lumbra::plugins::builtin::livemake {
namespace {

const core::Context& kCtx = core::Context::Background();

api::Run RunOf(api::Env* env, double duration, api::Values values,
               const std::string& dir) {
  api::Run run;
  run.Env = env;
  run.Items.push_back(
      {library::Item{.Kind = "video", .Name = "Beach", .Duration = duration},
       "/videos/beach.mp4"});
  run.Params = std::move(values);
  run.WorkDir = dir;
  return run;
}

TEST(RequestTest, Table) {
  struct Case {
    const char* name;
    double duration;
    api::Values values;
    double start, length, still;
  };
  const api::Values defaults =
      api::Values().Set("start", 0.0).Set("duration", 3.0).Set("still", 50.0);
  const Case kCases[] = {
      {"2-second video", 2, defaults, 0, 2, 1},
      {"start near the end", 10, api::Values(defaults).Set("start", 9.8), 9.5,
       0.5, 0.25},
      {"no stored duration", 0,
       api::Values(defaults).Set("start", 42.0).Set("duration", 4.0), 42, 4, 2},
      {"photo at the start", 10, api::Values(defaults).Set("still", 0.0), 0, 3,
       0},
      {"photo at the end", 10, api::Values(defaults).Set("still", 100.0), 0, 3,
       3},
  };
  for (const auto& c : kCases) {
    Params p = Request(RunOf(nullptr, c.duration, c.values, "/work"));
    EXPECT_DOUBLE_EQ(p.Start, c.start) << c.name;
    EXPECT_DOUBLE_EQ(p.Duration, c.length) << c.name;
    EXPECT_DOUBLE_EQ(p.Still, c.still) << c.name;
    EXPECT_EQ(p.MaxSide, 1920);
    EXPECT_EQ(p.Name, "Beach Live");
  }
  Params p = Request(
      RunOf(nullptr, 10, api::Values(defaults).Set("start", 9.8), "/work"));
  EXPECT_EQ(
      p.JSON(),
      R"({"in":"/videos/beach.mp4","start":9.5,"duration":0.5,)"
      R"("still":0.25,"maxSide":1920,"dir":"/work","name":"Beach Live"})");
}

class LiveMakeTest : public ::testing::Test {
 protected:
  // A recorder whose body is script; it gets the request as "$2".
  std::unique_ptr<api::Env> EnvWith(const std::string& script) {
    std::string path = dir_.Join("recorder");
    ffmpeg::testing::WriteScript(path, script);
    api::Services s;
    s.Helper = [path](std::string_view) { return path; };
    return api::NewEnv(plugin_.Manifest(), s);
  }

  Plugin plugin_;
  testutil::TempDir dir_;
};

TEST_F(LiveMakeTest, TwoFilesFromTheRecorder) {
  std::string request = dir_.Join("request.json");
  auto env = EnvWith(
      "[ \"$1\" = livephoto ] || exit 9\n"
      "printf '%s' \"$2\" > '" +
      request +
      "'\n"
      "echo '  {\"still\":\"/w/a.HEIC\",\"motion\":\"/w/a.MOV\","
      "\"id\":\"X-1\",\"extra\":1}'\n");
  auto run =
      RunOf(env.get(), 2, api::Values().Set("duration", 3.0).Set("still", 50.0),
            dir_.Path());
  std::vector<double> seen;
  run.Progress = [&](double f) { seen.push_back(f); };
  auto r = plugin_.Run(kCtx, run);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Files.size(), 2u);
  EXPECT_EQ(r->Files[0].Path, "/w/a.HEIC");
  EXPECT_EQ(r->Files[0].Name, "Beach Live");
  EXPECT_EQ(r->Files[0].Duration, 0);
  EXPECT_EQ(r->Files[1].Path, "/w/a.MOV");
  EXPECT_EQ(r->Files[1].Name, "Beach Live");
  EXPECT_EQ(r->Files[1].Duration, 2);
  EXPECT_EQ(seen, std::vector<double>{-1});
  auto sent = core::ParseJSON(testutil::ReadFile(request));
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)["maxSide"], 1920);
  EXPECT_EQ((*sent)["still"], 1);
  EXPECT_FALSE(sent->contains("id"));
}

TEST_F(LiveMakeTest, Failures) {
  struct Case {
    const char* name;
    std::string script;
    std::string error;
  };
  const Case kCases[] = {
      {"its own message",
       "echo '{\"error\":\"cannot write the still\"}'\nexit 1\n",
       "cannot write the still"},
      {"no answer", "echo boom >&2\nexit 3\n",
       "lumbra-recorder: exit status 3 boom"},
      {"not JSON", "echo done\n", "lumbra-recorder: "},
  };
  for (const auto& c : kCases) {
    auto env = EnvWith(c.script);
    auto r = plugin_.Run(kCtx, RunOf(env.get(), 5, {}, dir_.Path()));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message().substr(0, c.error.size()), c.error) << c.name;
  }

  auto env = api::NewEnv(plugin_.Manifest(), api::Services{});
  auto missing = plugin_.Run(kCtx, RunOf(env.get(), 5, {}, dir_.Path()));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "lumbra-recorder is missing (a development build of Lumbra)");

  auto [ctx, cancel] = core::WithCancel(kCtx);
  cancel();
  auto slow = EnvWith("sleep 5\n");
  auto cancelled = plugin_.Run(ctx, RunOf(slow.get(), 5, {}, dir_.Path()));
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().Is(core::ErrCancelled));
}

TEST_F(LiveMakeTest, ManifestKeepsMacOS) {
  api::Manifest m = plugin_.Manifest();
  EXPECT_EQ(m.ID, "lumbra.video-livephoto");
  EXPECT_TRUE(m.Requires.MacOS);
  EXPECT_TRUE(m.Declares("lumbra-recorder"));
}

}  // namespace
}  // namespace lumbra::plugins::builtin::livemake
