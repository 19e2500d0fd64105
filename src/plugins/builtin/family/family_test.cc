#include "plugins/builtin/family/family.h"

#include <gtest/gtest.h>

#include "ffmpeg/test_util.h"
#include "plugins/api/env.h"
#include "testutil/testutil.h"

namespace lumbra::plugins::builtin::family {
namespace {

const core::Context& kCtx = core::Context::Background();

TEST(SubtelloURLTest, Table) {
  struct Case {
    std::vector<std::string> paths;
    const char* flow;
    std::string want;
  };
  const Case kCases[] = {
      {{"/v/a.mp4", "/v/b.mp4"},
       "subtitles",
       "subtello://import?path=%2Fv%2Fa.mp4&path=%2Fv%2Fb.mp4"},
      {{"/v/a.mp4"},
       "bilingual",
       "subtello://import?flow=bilingual&path=%2Fv%2Fa.mp4"},
      {{"/My Videos/a&b.mp4"},
       "",
       "subtello://import?path=%2FMy+Videos%2Fa%26b.mp4"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SubtelloURL(c.paths, c.flow), c.want);
  }
}

TEST(GlimtURLTest, NameAndColours) {
  std::vector<library::PaletteColor> colors = {{.R = 255, .G = 165, .B = 0},
                                               {.R = 1, .G = 2, .B = 171}};
  EXPECT_EQ(
      GlimtURL("Sunset / 2", colors),
      "glimt://palette/hex/Sunset%20%2F%202/Sunset%20%2F%202%201-%23FFA500,"
      "Sunset%20%2F%202%202-%230102AB");
  EXPECT_EQ(GlimtEsc("a-b_c.d~!$&'()*+;=:@"), "a-b_c.d~!$&'()*+;=:@");
  EXPECT_EQ(GlimtEsc("日,#%"), "%E6%97%A5%2C%23%25");
}

struct Opened {
  std::vector<std::string> links;
  api::Services Services() {
    api::Services s;
    s.Open = [this](std::string_view link) {
      links.emplace_back(link);
      return core::Result<void>();
    };
    return s;
  }
};

TEST(SubtelloTest, Run) {
  Subtello plugin;
  Opened opened;
  auto env = api::NewEnv(plugin.Manifest(), opened.Services());
  api::Run run;
  run.Env = env.get();
  run.Items = {{library::Item{}, "/a b.mp4"}, {library::Item{}, "/c.m4a"}};
  auto r = plugin.Run(kCtx, run);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Message, "Sent 2 files to Subtello");
  EXPECT_EQ(opened.links,
            std::vector<std::string>{
                "subtello://import?path=%2Fa+b.mp4&path=%2Fc.m4a"});
  run.Items.pop_back();
  EXPECT_EQ(plugin.Run(kCtx, run)->Message, "Sent 1 file to Subtello");
}

TEST(GlimtTest, StoredPaletteOrComputed) {
  testutil::TempDir dir;
  std::string png = dir.Join("p.png");
  ASSERT_EQ(ffmpeg::testing::MakeMedia(
                {"-f", "lavfi", "-i", "color=c=blue:size=600x300", "-frames:v",
                 "1", "-update", "1", "file:" + png}),
            "");
  Glimt plugin;
  int decoded_width = 0;
  plugin.PaletteOf = [&](const imgfit::RGBA& pic) {
    decoded_width = pic.Width;
    return std::vector<library::PaletteColor>{{.R = 0, .G = 0, .B = 255}};
  };
  Opened opened;
  api::Services s = opened.Services();
  std::vector<library::PaletteColor> stored = {{.R = 1, .G = 1, .B = 1},
                                               {.R = 2, .G = 2, .B = 2}};
  s.Palette = [&](const core::Context&, std::string_view) {
    return core::Result<std::vector<library::PaletteColor>>(stored);
  };
  auto env = api::NewEnv(plugin.Manifest(), s);
  api::Run run;
  run.Env = env.get();
  run.Items = {{library::Item{.ID = "i1", .Name = "Sky"}, png}};

  auto r = plugin.Run(kCtx, run);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Message, "Sent 2 colours to Glimt");
  EXPECT_EQ(decoded_width, 0);  // the stored palette needs no picture

  stored.clear();
  r = plugin.Run(kCtx, run);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(decoded_width, 256);
  EXPECT_EQ(opened.links.back(), "glimt://palette/hex/Sky/Sky%201-%230000FF");

  plugin.PaletteOf = nullptr;
  auto none = plugin.Run(kCtx, run);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "No colours found in Sky");
}

}  // namespace
}  // namespace lumbra::plugins::builtin::family
