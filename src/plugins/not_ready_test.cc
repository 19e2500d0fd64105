#include "plugins/not_ready.h"

#include <gtest/gtest.h>

#include <string>

#include "i18n/i18n.h"

namespace lumbra::plugins {
namespace {

TEST(NotReadyTest, SentenceAndSharedErrorByCode) {
  const Missing kFFmpeg{
      .What = "helper",
      .Name = "ffmpeg",
      .Reason = "Needs ffmpeg: set it up in Settings → Tools"};
  struct Case {
    std::string code;
    std::vector<Missing> missing;
    std::string want;
    bool not_supported;  // else invalid request
  };
  const Case kCases[] = {
      {"tool_not_installed", {}, "Trim is not installed", false},
      {"tool_disabled", {}, "Trim is turned off", false},
      {"tool_off_in_library", {}, "Trim is turned off for this library", false},
      {"tool_needs_permission",
       {},
       "Trim needs to be installed again: its update asks for more",
       false},
      {"tool_missing_dependency",
       {kFFmpeg},
       "Trim: Needs ffmpeg: set it up in Settings → Tools",
       true},
      {"tool_missing_dependency", {}, "Trim is not installed", true},
      {"tool_from_the_future", {}, "Trim is not installed", false},
  };
  for (const auto& c : kCases) {
    NotReady nr{.Tool = "lumbra.trim",
                .Name = "Trim",
                .Code = c.code,
                .Missing = c.missing};
    EXPECT_EQ(nr.Text(), c.want) << c.code;
    core::Error err = nr.ToError();
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_EQ(core::Is(err, core::ErrNotSupported), c.not_supported) << c.code;
    EXPECT_EQ(core::Is(err, core::ErrInvalidRequest), !c.not_supported)
        << c.code;
    const NotReady* got = core::As<NotReady>(err);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->Tool, "lumbra.trim");
  }
}

TEST(NotReadyTest, SentenceIsTranslated) {
  i18n::SetLocale("zh-Hans");
  NotReady nr{.Tool = "lumbra.trim", .Name = "剪辑", .Code = "tool_disabled"};
  EXPECT_EQ(nr.Text(), "剪辑 已关闭");
  i18n::SetLocale("en");
}

}  // namespace
}  // namespace lumbra::plugins
