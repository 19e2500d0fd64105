#include "plugins/api/env.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "plugins/api/test_util.h"

namespace lumbra::plugins::api {
namespace {

const core::Context& kCtx = core::Context::Background();

Manifest Declaring() {
  Manifest m;
  m.ID = "lumbra.test";
  m.Permissions = {"items.read", "engine:media.render", "family.open"};
  m.Requires.Helpers = {"ffmpeg"};
  m.Requires.Optional = {"lumbra-recorder"};
  m.Requires.App = "subtello";
  return m;
}

TEST(EnvTest, FFmpegNeedsTheDeclarationAndATool) {
  Manifest bare;
  bare.ID = "lumbra.bare";
  auto env = NewEnv(bare, testing::SystemServices());
  auto r = env->FFmpeg();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "lumbra.bare does not declare ffmpeg: plugin: not permitted");
  EXPECT_TRUE(r.error().Is(ErrNotPermitted));

  EXPECT_TRUE(NewEnv(Declaring(), testing::SystemServices())->FFmpeg());
  Services none;
  none.FFmpeg = [] { return std::shared_ptr<const ffmpeg::Tool>(); };
  for (Services s : {Services{}, none}) {
    auto missing = NewEnv(Declaring(), s)->FFmpeg();
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().Is(ffmpeg::ErrNotSetUp));
  }
}

TEST(EnvTest, HelperOnlyWhenDeclared) {
  Services s;
  s.Helper = [](std::string_view name) { return "/opt/" + std::string(name); };
  auto env = NewEnv(Declaring(), s);
  EXPECT_EQ(env->Helper("lumbra-recorder"), "/opt/lumbra-recorder");
  EXPECT_EQ(env->Helper("oxipng"), "");
  EXPECT_EQ(NewEnv(Declaring(), Services{})->Helper("ffmpeg"), "");
}

TEST(EnvTest, CallNeedsThePermissionAndTheMethod) {
  auto engine = std::make_shared<testing::FakeEngine>();
  Services s;
  s.Engine = engine;
  auto env = NewEnv(Declaring(), s);

  auto denied = env->Call(kCtx, "vision.ocr", {}, nullptr, nullptr);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().Message(),
            "lumbra.test needs the permission engine:vision.ocr: plugin: not "
            "permitted");

  auto missing = env->Call(kCtx, "media.render", {}, nullptr, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(core::ErrNotSupported));

  engine->methods.insert("media.render");
  double seen = 0;
  ASSERT_TRUE(env->Call(kCtx, "media.render", {{"input", "a"}}, nullptr,
                        [&](double f) { seen = f; }));
  ASSERT_EQ(engine->calls.size(), 1u);
  EXPECT_EQ(engine->calls[0].params["input"], "a");
  EXPECT_EQ(seen, 0.5);
}

TEST(EnvTest, Open) {
  std::vector<std::string> opened;
  Services s;
  s.Open = [&](std::string_view link) {
    opened.emplace_back(link);
    return core::Result<void>();
  };
  bool installed = false;
  s.Installed = [&](std::string_view) { return installed; };

  auto cannot = NewEnv(Declaring(), Services{})->Open("subtello://x");
  ASSERT_FALSE(cannot);
  EXPECT_TRUE(cannot.error().Is(core::ErrNotSupported));

  auto env = NewEnv(Declaring(), s);
  auto absent = env->Open("subtello://x");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().Message(), "subtello is not installed: not found");
  installed = true;
  ASSERT_TRUE(env->Open("subtello://x"));
  EXPECT_EQ(opened, std::vector<std::string>{"subtello://x"});

  Manifest no_family = Declaring();
  no_family.Permissions = {};
  auto refused = NewEnv(no_family, s)->Open("subtello://x");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrNotPermitted));
  EXPECT_EQ(opened.size(), 1u);
}

TEST(EnvTest, PreviewInput) {
  api::Run run;
  auto none = PreviewInput(run);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(core::ErrInvalidRequest));
  EXPECT_EQ(none.error().Message().rfind("no item: ", 0), 0u);
  run.Items.push_back({library::Item{.ID = "a"}, "/x"});
  run.Items.push_back({library::Item{.ID = "b"}, "/y"});
  EXPECT_EQ(PreviewInput(run)->Item.ID, "a");
}

}  // namespace
}  // namespace lumbra::plugins::api
