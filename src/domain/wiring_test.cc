#include "domain/library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "domain/maintain.h"
#include "domain/opened_testing_test.h"
#include "library/derived/ai_runs.h"
#include "library/ingest/jobspec.h"
#include "library/upkeep/backup.h"
#include "testutil/testutil.h"

namespace lumbra::domain {
namespace {

using namespace std::chrono_literals;
using testing::kBg;

class WiringTest : public testing::OpenedDomain {};

TEST_F(WiringTest, EachIngestedFileGetsOneThumbnailAndOneProbe) {
  Start();
  struct Case {
    std::string file;
    const char* lane;  // of the probe
    bool strip;
  };
  const Case kCases[] = {
      {Picture("photo.jpg"), "io", false},
      {Clip("clip.mp4"), "media", true},
      {Sound("tone.wav"), "media", false},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(d_->Sched->Submit(kBg, library::IngestSpec(lib_->ID(), c.file, {})));
  }
  ASSERT_TRUE(WaitEnded("library.thumb", 3));
  ASSERT_TRUE(WaitEnded("library.probe", 3));
  ASSERT_TRUE(WaitEnded("preview.strip", 1));

  // The items by the file they came from.
  std::map<std::string, std::string> item_of;
  for (const auto& ingest : Jobs("library.ingest")) {
    ASSERT_EQ(ingest.State, jobs::kSucceeded) << ingest.Params;
    auto params = core::ParseJSON(ingest.Params);
    auto result = core::ParseJSON(ingest.Result);
    ASSERT_TRUE(params && result);
    item_of[params->value("path", "")] = result->value("item", "");
  }
  const auto thumbs = Jobs("library.thumb");
  const auto probes = Jobs("library.probe");
  const auto strips = Jobs("preview.strip");
  for (const auto& c : kCases) {
    const std::string item = item_of[c.file];
    auto of_item = [&](const jobs::Job& j) { return ItemOf(j) == item; };
    EXPECT_EQ(std::count_if(thumbs.begin(), thumbs.end(), of_item), 1) << c.file;
    ASSERT_EQ(std::count_if(probes.begin(), probes.end(), of_item), 1) << c.file;
    const jobs::Job& probe = *std::find_if(probes.begin(), probes.end(), of_item);
    EXPECT_EQ(probe.Lane, c.lane) << c.file;
    EXPECT_EQ(probe.State, jobs::kSucceeded) << c.file;
    auto strip = std::find_if(strips.begin(), strips.end(), of_item);
    ASSERT_EQ(strip != strips.end(), c.strip) << c.file;
    if (c.strip) {
      EXPECT_EQ(strip->After, std::vector<std::string>{probe.ID});
      EXPECT_EQ(strip->State, jobs::kSucceeded) << strip->Err.value_or(jobs::Error{}).Message;
      EXPECT_GE(strip->Started, probe.Finished);
    }
  }
  for (const auto& t : thumbs) EXPECT_EQ(t.State, jobs::kSucceeded) << t.Params;
}

TEST_F(WiringTest, ASucceededProbeForgetsTheMetaRunAndTellsThePipeline) {
  Start();
  auto added = library::Ingest(*lib_, kBg, Picture("photo.jpg"), {});
  ASSERT_TRUE(added) << added.error().Message();
  const std::string item = added->Item.ID;
  ASSERT_TRUE(library::SetAIRuns(
      *lib_, kBg, item,
      {{.Task = "meta", .ModelFP = "m1", .Status = "ok"},
       {.Task = "caption", .ModelFP = "m2", .Status = "ok"}}));

  d_->QueueImported(lib_->ID(), {item});
  ASSERT_TRUE(WaitEnded("library.probe", 1));
  ASSERT_TRUE(WaitEnded("library.thumb", 1));

  auto runs = library::AIRuns(*lib_, kBg, std::vector<std::string>{item});
  ASSERT_TRUE(runs);
  EXPECT_FALSE((*runs)[item].contains("meta"));
  EXPECT_TRUE((*runs)[item].contains("caption"));
  // Once for the probe and once for the thumbnail.
  const std::string key = lib_->ID() + "/" + item;
  EXPECT_EQ(ai_->Ready(), (std::vector<std::string>{key, key}));
}

TEST_F(WiringTest, LibrariesAreMaintainedAMinuteAfterTheAutomationStarts) {
  Start();
  auto before = library::BackupFiles(*lib_);
  ASSERT_TRUE(before) << before.error().Message();
  EXPECT_TRUE(before->empty());
  d_->StartAutomation();
  // The pass is over when the next wait begins.
  ASSERT_TRUE(testing::AdvanceUntilArmed(timers_, kMaintainFirst, kMaintainEvery));
  auto after = library::BackupFiles(*lib_);
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_EQ(after->size(), 1u);
}

TEST(DefaultLibraryRootTest, IsLumbraInThePicturesFolder) {
  testutil::TempDir home;
  testutil::ScopedEnv env_home("HOME", home.Path());
  testutil::ScopedEnv env_config("XDG_CONFIG_HOME", home.Join("conf"));
  EXPECT_EQ(DefaultLibraryRoot(), home.Join("Pictures/Lumbra"));
  testutil::WriteFile(home.Join("conf/user-dirs.dirs"),
                      "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(DefaultLibraryRoot(), home.Join("Bilder/Lumbra"));
}

}  // namespace
}  // namespace lumbra::domain
