#include "logs/general_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "logs/ring.h"

namespace lumbra::logs {
namespace {

class GeneralLogTest : public ::testing::Test {
 protected:
  void TearDown() override { UseForGeneralLog(nullptr); }
};

TEST_F(GeneralLogTest, LinesOfTheGeneralLogReachTheRing) {
  auto ring = New({});
  UseForGeneralLog(ring);
  core::Log(core::kInfo, "upload failed: error 500 for Bearer abcdefghijkl");
  core::LogFrom("engine", core::kWarning, "first\n\nsecond\n", "01JOB");
  core::Log(core::kError, "disk full");
  core::Log(core::kInfo, "library opened");

  std::vector<core::LogEntry> got = ring->Tail(10, "");
  struct Want {
    const char* source;
    const char* level;
    const char* message;
    const char* job_id;
  };
  const Want kWant[] = {
      {"app", "error", "upload failed: error 500 for Bearer REDACTED", ""},
      {"engine", "warning", "first", "01JOB"},
      {"engine", "warning", "second", "01JOB"},
      {"app", "error", "disk full", ""},
      {"app", "info", "library opened", ""},
  };
  ASSERT_EQ(got.size(), std::size(kWant));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Source, kWant[i].source) << i;
    EXPECT_EQ(got[i].Level, kWant[i].level) << i;
    EXPECT_EQ(got[i].Message, kWant[i].message) << i;
    EXPECT_EQ(got[i].JobID, kWant[i].job_id) << i;
  }
}

TEST_F(GeneralLogTest, RingGoneLeavesStandardErrorOnly) {
  auto ring = New({});
  UseForGeneralLog(ring);
  ring.reset();
  core::Log(core::kInfo, "still logged");  // must not touch the freed ring
  auto next = New({});
  UseForGeneralLog(next);
  core::Log(core::kInfo, "to the new ring");
  ASSERT_EQ(next->Tail(10, "").size(), 1u);
  EXPECT_EQ(next->Tail(1, "")[0].Message, "to the new ring");
}

}  // namespace
}  // namespace lumbra::logs
