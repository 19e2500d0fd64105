#include "core/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace lumbra::core {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogSink([this](const LogEntry& e) { lines_.push_back(e); });
  }
  void TearDown() override { SetLogSink(nullptr); }
  std::vector<LogEntry> lines_;
};

TEST_F(LogTest, EnvGateRefusesAndLogsOncePerName) {
  ::setenv("KOV_TEST_HELPER_PATH", "/tmp/fake", 1);
  EXPECT_EQ(internal::EnvGate("KOV_TEST_HELPER_PATH", false), "");
  EXPECT_EQ(internal::EnvGate("KOV_TEST_HELPER_PATH", false), "");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].Message,
            "env: $KOV_TEST_HELPER_PATH ignored: a release build does not take it");
  EXPECT_EQ(internal::EnvGate("KOV_TEST_HELPER_PATH", true), "/tmp/fake");
  ::unsetenv("KOV_TEST_HELPER_PATH");
  EXPECT_EQ(internal::EnvGate("KOV_TEST_HELPER_PATH", false), "");
  EXPECT_EQ(lines_.size(), 1u);
}

TEST_F(LogTest, RunLogPanicEndsOnlyTheTask) {
  bool ok = RunLogPanic("async", [] { throw std::runtime_error("index 5"); });
  EXPECT_FALSE(ok);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].Level, "error");
  EXPECT_EQ(lines_[0].Message.rfind("error: async: panic: index 5\n", 0), 0u);
  EXPECT_TRUE(RunLogPanic("async", [] {}));
  EXPECT_EQ(lines_.size(), 1u);
}

TEST_F(LogTest, EmptyLevelIsInfo) {
  Log("", "hello", "JOB1");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].Level, "info");
  EXPECT_EQ(lines_[0].Source, "app");
  EXPECT_EQ(lines_[0].JobID, "JOB1");
}

}  // namespace
}  // namespace lumbra::core
