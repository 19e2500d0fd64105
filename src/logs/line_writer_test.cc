#include "logs/line_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logs/ring.h"

namespace lumbra::logs {
namespace {

std::vector<std::string> Messages(const Ring& ring) {
  std::vector<std::string> out;
  for (const auto& e : ring.Tail(100, "")) out.push_back(e.Message);
  return out;
}

TEST(LevelOfLineTest, ReadsTheLevelFromTheWords) {
  struct Case {
    const char* line;
    const char* want;
  };
  const Case kCases[] = {
      {"upload ERROR: 500", "error"},
      {"Fatal: out of memory", "error"},
      {"panic: nil map", "error"},
      {"Warning: slow disk", "warning"},
      {"warn and then error", "error"},
      {"everything fine", "info"},
  };
  for (const Case& c : kCases) EXPECT_EQ(LevelOfLine(c.line), c.want) << c.line;
}

TEST(LineWriterTest, MakesOneEntryPerCompleteLine) {
  auto ring = New({});
  auto writer = ring->Writer("app");
  EXPECT_EQ(writer->Write("first half "), 11u);
  EXPECT_TRUE(Messages(*ring).empty());
  const std::string rest = "second half\n\n   \nnext\r\nwaiting";
  EXPECT_EQ(writer->Write(rest), rest.size());
  EXPECT_THAT(Messages(*ring), ::testing::ElementsAre("first half second half", "next"));
  writer->Write(" done\n");
  EXPECT_THAT(Messages(*ring),
              ::testing::ElementsAre("first half second half", "next", "waiting done"));
  for (const auto& e : ring->Tail(100, "")) EXPECT_EQ(e.Source, "app");
}

TEST(LineWriterTest, GivesEachLineItsLevelAndMasksIt) {
  auto ring = New({});
  auto writer = ring->Writer("engine:gpu");
  writer->Write("Error: token=abc123 refused\nwarning: slow\nok\n");
  std::vector<core::LogEntry> got = ring->Tail(10, "engine:");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Level, "error");
  EXPECT_EQ(got[0].Message, "Error: token=REDACTED refused");
  EXPECT_EQ(got[1].Level, "warning");
  EXPECT_EQ(got[2].Level, "info");
}

TEST(LineWriterTest, OutlivingTheRingDropsLines) {
  auto ring = New({});
  auto writer = ring->Writer("app");
  ring.reset();
  EXPECT_EQ(writer->Write("nobody listens\n"), 15u);
}

}  // namespace
}  // namespace lumbra::logs
