#include "settings/sections.h"

#include <gtest/gtest.h>

#include "settings/browse.h"

namespace lumbra::settings {
namespace {

TEST(ModelsTest, UnloadMinutes) {
  struct Case {
    int64_t stored;
    int64_t minutes;
  };
  const Case kCases[] = {{0, 5}, {-1, 0}, {-9, 0}, {12, 12}};
  for (const auto& c : kCases) {
    Models m;
    m.AutoUnload = c.stored;
    EXPECT_EQ(m.UnloadMinutes(), c.minutes) << c.stored;
    EXPECT_EQ(m.IdleUnload(), std::chrono::minutes(c.minutes)) << c.stored;
  }
  Models m;
  m.SetUnloadMinutes(0);
  EXPECT_EQ(m.AutoUnload, -1);
  m.SetUnloadMinutes(15);
  EXPECT_EQ(m.AutoUnload, 15);
}

TEST(SoundsTest, Volume) {
  struct Case {
    int64_t stored;
    int64_t effective;
  };
  const Case kCases[] = {{0, 70}, {-1, 0}, {40, 40}, {150, 100}};
  for (const auto& c : kCases) {
    Sounds s;
    s.Volume = c.stored;
    EXPECT_EQ(s.VolumeOrDefault(), c.effective) << c.stored;
  }
  struct Set {
    int64_t percent;
    int64_t stored;
  };
  const Set kSets[] = {{0, -1}, {-5, -1}, {101, 100}, {55, 55}};
  for (const auto& c : kSets) {
    Sounds s;
    s.SetVolume(c.percent);
    EXPECT_EQ(s.Volume, c.stored) << c.percent;
  }
  Sounds silent;
  silent.SetVolume(0);
  EXPECT_EQ(silent.VolumeOrDefault(), 0);
}

TEST(ReadersTest, EffectiveValues) {
  Updates updates;
  EXPECT_TRUE(updates.AutoCheckOn());
  updates.AutoCheck = false;
  EXPECT_FALSE(updates.AutoCheckOn());

  AI ai;
  ai.AutoAcceptMin = 0.9;
  EXPECT_EQ(ai.AutoAcceptAt(), 0);  // off whatever the minimum
  ai.AutoAccept = true;
  EXPECT_EQ(ai.AutoAcceptAt(), 0.9);
  ai.AutoAcceptMin = 0;
  EXPECT_EQ(ai.AutoAcceptAt(), 0.75);

  struct Port {
    int64_t stored;
    int64_t effective;
  };
  const Port kPorts[] = {{0, 41617}, {70000, 41617}, {-1, 41617}, {1, 1}, {65535, 65535}};
  for (const auto& c : kPorts) {
    API api;
    api.Port = c.stored;
    EXPECT_EQ(api.PortOrDefault(), c.effective) << c.stored;
  }

  struct Keep {
    int64_t stored;
    int64_t effective;
  };
  const Keep kKeeps[] = {{0, 5}, {-1, 0}, {3, 3}, {10, 10}};
  for (const auto& c : kKeeps) {
    Plugins p;
    p.VersionsKept = c.stored;
    EXPECT_EQ(p.KeepVersions(), c.effective) << c.stored;
  }
}

TEST(BrowseTest, Readers) {
  Browse b;
  EXPECT_TRUE(b.PagesVertical());
  EXPECT_TRUE(b.SwipesVertical());
  EXPECT_FALSE(b.TimelineVertical());
  EXPECT_EQ(b.Volume(), 1);

  b.PageAxis = "horizontal";
  b.SwipeAxis = "Horizontal";  // compared exactly
  b.TimelineAxis = "vertical";
  EXPECT_FALSE(b.PagesVertical());
  EXPECT_TRUE(b.SwipesVertical());
  EXPECT_TRUE(b.TimelineVertical());

  struct Case {
    std::optional<double> volume;
    bool muted;
    double effective;
  };
  const Case kCases[] = {
      {0.4, false, 0.4}, {1.7, false, 1}, {-0.2, false, 0}, {0.4, true, 0}, {{}, true, 0},
  };
  for (const auto& c : kCases) {
    b.PlayerVolume = c.volume;
    b.PlayerMuted = c.muted;
    EXPECT_EQ(b.Volume(), c.effective);
  }
}

}  // namespace
}  // namespace lumbra::settings
