#include "logs/ring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/bus.h"
#include "logs/test_util.h"

namespace lumbra::logs {
namespace {

using logtest::ReadFile;
using logtest::TempDir;

core::LogEntry Entry(std::string source, std::string message) {
  core::LogEntry e;
  e.Source = std::move(source);
  e.Message = std::move(message);
  return e;
}

std::vector<std::string> Messages(const std::vector<core::LogEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.Message);
  return out;
}

TEST(RingTest, KeepsTheNewest2000AndNumbersOn) {
  auto ring = New({});
  for (int i = 1; i <= 2001; ++i) ring->Append(Entry("app", "line " + std::to_string(i)));
  std::vector<core::LogEntry> all = ring->Tail(5000, "");
  ASSERT_EQ(all.size(), 2000u);
  EXPECT_EQ(all.front().Message, "line 2");
  EXPECT_EQ(all.front().Seq, 2u);
  EXPECT_EQ(all.back().Message, "line 2001");
  EXPECT_EQ(all.back().Seq, 2001u);
  for (size_t i = 1; i < all.size(); ++i) {
    ASSERT_EQ(all[i].Seq, all[i - 1].Seq + 1) << i;
  }
  EXPECT_THAT(Messages(ring->Tail(2, "")), ::testing::ElementsAre("line 2000", "line 2001"));
}

TEST(RingTest, TailFiltersBySourceOrPrefix) {
  auto ring = New({.Size = 10});
  ring->Append(Entry("engine:gpu", "g1"));
  ring->Append(Entry("engine", "e1"));
  ring->Append(Entry("engine:media", "m1"));
  ring->Append(Entry("app", "a1"));
  ring->Append(Entry("engine:gpu", "g2"));
  ring->Append(Entry("engine", "e2"));
  ring->Append(Entry("engines", "x1"));
  struct Case {
    const char* filter;
    int n;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"engine:", 2, {"m1", "g2"}},
      {"engine:", 10, {"g1", "m1", "g2"}},
      {"engine", 5, {"e1", "e2"}},
      {"engine:gpu", 1, {"g2"}},
      {"", 3, {"g2", "e2", "x1"}},
      {"nobody", 5, {}},
      {"", 0, {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Messages(ring->Tail(c.n, c.filter)), c.want) << c.filter << " " << c.n;
  }
}

TEST(RingTest, TailAfterWrappingASmallRing) {
  auto ring = New({.Size = 3});
  for (int i = 1; i <= 7; ++i) ring->Append(Entry("app", std::to_string(i)));
  EXPECT_THAT(Messages(ring->Tail(10, "")), ::testing::ElementsAre("5", "6", "7"));
}

TEST(RingTest, FillsInDefaultsAndTrimsLineBreaks) {
  auto ring = New({});
  core::LogEntry e = Entry("app", "finished\r\n\n");
  ring->Append(e);
  std::vector<core::LogEntry> got = ring->Tail(1, "");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Level, "info");
  EXPECT_EQ(got[0].Message, "finished");
  EXPECT_NE(got[0].Time, core::Time{});
}

TEST(RingTest, PublishesEachLineMasked) {
  core::Bus bus;
  std::vector<core::LogEntry> seen;
  auto unsubscribe = core::On<core::LogAppended>(
      &bus, [&seen](const core::LogAppended& ev) { seen.push_back(ev.Entry); });
  auto ring = New({.Bus = &bus});
  ring->Append(Entry("family", "request Authorization: Bearer abcdefghijklmnop sent"));
  ring->Append(Entry("family", "second"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Message, "request Authorization: REDACTED REDACTED sent");
  EXPECT_EQ(seen[0].Seq, 1u);
  EXPECT_EQ(seen[1].Seq, 2u);
  unsubscribe();
}

TEST(RingTest, AListenerThatThrowsDoesNotReachTheLogger) {
  core::Bus bus;
  int later = 0;
  auto first = core::On<core::LogAppended>(
      &bus, [](const core::LogAppended&) { throw std::runtime_error("boom"); });
  auto ring = New({.Bus = &bus});
  EXPECT_NO_THROW(ring->Append(Entry("app", "one")));
  first();
  auto second = core::On<core::LogAppended>(
      &bus, [&later](const core::LogAppended&) { ++later; });
  EXPECT_NO_THROW(ring->Append(Entry("app", "two")));
  EXPECT_EQ(later, 1);
  EXPECT_EQ(Messages(ring->Tail(5, "")), (std::vector<std::string>{"one", "two"}));
  second();
}

TEST(RingTest, MasksSecretsInTheRingAndTheFile) {
  TempDir dir;
  auto ring = New({.Dir = dir.Path()});
  EXPECT_EQ(ring->Path(), dir.Path() + "/lumbra.log");
  ring->Append(Entry("app", "GET https://api.example/v1 with Bearer sk_live_abcdefghijkl"));
  ring->Append(Entry("app", "proxy https://bob:hunter2@proxy.local:8080 ready"));
  ring->Close();

  std::vector<core::LogEntry> got = ring->Tail(2, "");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Message, "GET https://api.example/v1 with Bearer REDACTED");
  EXPECT_EQ(got[1].Message, "proxy https://bob:REDACTED@proxy.local:8080 ready");

  std::string file = ReadFile(ring->Path());
  EXPECT_THAT(file, ::testing::HasSubstr("with Bearer REDACTED\n"));
  EXPECT_THAT(file, ::testing::HasSubstr("bob:REDACTED@proxy.local"));
  EXPECT_THAT(file, ::testing::Not(::testing::HasSubstr("sk_live_abcdefghijkl")));
  EXPECT_THAT(file, ::testing::Not(::testing::HasSubstr("hunter2")));
}

TEST(RingTest, AfterCloseLinesStillReachTheRingButNotTheFile) {
  TempDir dir;
  core::Bus bus;
  int published = 0;
  auto unsubscribe = core::On<core::LogAppended>(
      &bus, [&published](const core::LogAppended&) { ++published; });
  auto ring = New({.Dir = dir.Path(), .Bus = &bus});
  ring->Append(Entry("app", "before"));
  ring->Close();
  ring->Close();  // a second close returns at once
  ring->Append(Entry("app", "after"));
  EXPECT_EQ(published, 2);
  EXPECT_THAT(Messages(ring->Tail(5, "")), ::testing::ElementsAre("before", "after"));
  std::string file = ReadFile(ring->Path());
  EXPECT_THAT(file, ::testing::HasSubstr("before"));
  EXPECT_THAT(file, ::testing::Not(::testing::HasSubstr("after")));
  unsubscribe();
}

TEST(RingTest, WithoutFolderThereIsNoFile) {
  auto ring = New({});
  EXPECT_EQ(ring->Path(), "");
  ring->Append(Entry("app", "memory only"));
  ring->Close();
  EXPECT_EQ(ring->Tail(1, "").size(), 1u);
}

TEST(RingTest, FolderThatCannotBeMadeDoesNotBlockLogging) {
  TempDir dir;
  std::string blocker = dir.Path() + "/file";
  { std::ofstream(blocker) << "x"; }
  auto ring = New({.Dir = blocker + "/logs"});
  for (int i = 0; i < 3000; ++i) ring->Append(Entry("app", "line"));
  ring->Close();
  EXPECT_EQ(ring->Tail(5000, "").size(), 2000u);
}

TEST(RingTest, AppendsFromManyThreadsGetDistinctNumbers) {
  auto ring = New({});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&ring, t] {
      for (int i = 0; i < 500; ++i) ring->Append(Entry("t" + std::to_string(t), "x"));
    });
  }
  for (auto& th : threads) th.join();
  std::vector<core::LogEntry> all = ring->Tail(5000, "");
  ASSERT_EQ(all.size(), 2000u);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].Seq, i + 1);
}

}  // namespace
}  // namespace lumbra::logs
