#include "logs/file_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "logs/format.h"
#include "logs/ring.h"
#include "logs/test_util.h"

namespace lumbra::logs {
namespace {

namespace fs = std::filesystem;
using logtest::ReadFile;
using logtest::TempDir;

constexpr int64_t kMiB = 1024 * 1024;

core::LogEntry Entry(std::string message) {
  core::LogEntry e;
  e.Source = "app";
  e.Message = std::move(message);
  return e;
}

// The length of the file line of a message of the given length from "app".
int64_t LineLength(size_t message_length) {
  return static_cast<int64_t>(
      Format(core::Time{}, "info", "app", std::string(message_length, 'm'), "").size() + 1);
}

std::vector<std::string> FileNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void MakeFile(const std::string& path, int64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string block(64 * 1024, 'o');
  for (int64_t left = size; left > 0;) {
    int64_t n = std::min<int64_t>(left, block.size());
    out.write(block.data(), n);
    left -= n;
  }
}

TEST(FileWriterTest, RotatesBeforeALineThatWouldPassFiveMiB) {
  TempDir dir;
  const std::string log = dir.Path() + "/lumbra.log";
  MakeFile(log, 5 * kMiB - 10);
  auto ring = New({.Dir = dir.Path()});
  // A line of exactly 100 bytes with its line feed.
  const size_t message_length = 100 - (LineLength(0));
  ring->Append(Entry(std::string(message_length, 'a')));
  ring->Close();
  EXPECT_EQ(fs::file_size(log + ".1"), static_cast<uintmax_t>(5 * kMiB - 10));
  EXPECT_EQ(fs::file_size(log), 100u);
  EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"lumbra.log", "lumbra.log.1"}));
}

TEST(FileWriterTest, EmptyFileTakesALineLongerThanTheLimitWhole) {
  TempDir dir;
  auto ring = New({.Dir = dir.Path()});
  const std::string message(5 * kMiB + 1000, 'b');
  ring->Append(Entry(message));
  ring->Close();
  EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"lumbra.log"});
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(ring->Path())), LineLength(message.size()));
}

// Each line starts with "#<n> " so that the files show which lines they hold.
TEST(FileWriterTest, KeepsTheCurrentFileAndTheNewestRotatedOnes) {
  struct Case {
    const char* name;
    int64_t max_file_bytes;  // 0: the default 5 MiB
    int keep;                // 0: the default 2
    size_t message_length;
    int lines;
    // File name and the number of the first line it holds, oldest first.
    std::vector<std::pair<std::string, int>> want;
  };
  const std::vector<Case> cases = {
      // Two lines of 2.6 MiB do not fit into 5 MiB: each line starts a file.
      {"default: three rotations keep two files", 0, 0, 26 * kMiB / 10, 4,
       {{"lumbra.log.2", 2}, {"lumbra.log.1", 3}, {"lumbra.log", 4}}},
      // Four lines of 246 bytes fit into 1000; the fifth starts a new file.
      {"small limit keeps three", 1000, 3, 200, 40,
       {{"lumbra.log.3", 25}, {"lumbra.log.2", 29}, {"lumbra.log.1", 33},
        {"lumbra.log", 37}}},
      {"small limit keeps one", 1000, 1, 200, 9,
       {{"lumbra.log.1", 5}, {"lumbra.log", 9}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto ring = New({.Dir = dir.Path(), .MaxFileBytes = c.max_file_bytes, .Keep = c.keep});
    for (int i = 1; i <= c.lines; ++i) {
      std::string message = "#" + std::to_string(i) + " ";
      message.resize(c.message_length, 'x');
      ring->Append(Entry(message));
    }
    ring->Close();
    std::vector<std::string> want_names;
    for (const auto& [name, first] : c.want) want_names.push_back(name);
    std::sort(want_names.begin(), want_names.end());
    ASSERT_EQ(FileNames(dir.Path()), want_names) << c.name;
    const int64_t limit = c.max_file_bytes > 0 ? c.max_file_bytes : kDefaultMaxFileBytes;
    for (const auto& [name, first] : c.want) {
      std::string text = ReadFile(dir.Path() + "/" + name);
      EXPECT_LE(static_cast<int64_t>(text.size()), limit) << c.name << " " << name;
      EXPECT_THAT(text.substr(0, 60), ::testing::HasSubstr(" #" + std::to_string(first) + " "))
          << c.name << " " << name;
    }
  }
}

TEST(FileWriterTest, NotesLinesThatCouldNotBeQueued) {
  TempDir dir;
  EntryQueue queue(kQueueCapacity);
  core::LogEntry first = Entry("first after the gap");
  first.Time = core::Time{} + std::chrono::hours(24 * 365 * 30);
  first.Level = "info";  // as Append leaves it
  ASSERT_TRUE(queue.TryPush(first));
  ASSERT_TRUE(queue.TryPush(Entry("second")));
  queue.Close();
  std::atomic<uint64_t> dropped{7};
  RunFileWriter(dir.Path(), kDefaultMaxFileBytes, kDefaultKeep, queue, dropped);
  EXPECT_EQ(dropped.load(), 0u);
  std::string want =
      Format(first.Time, "warning", "logs", "7 lines were not written to this file", "") +
      "\n" + Format(first.Time, "info", "app", "first after the gap", "") + "\n";
  std::string file = ReadFile(dir.Path() + "/lumbra.log");
  EXPECT_EQ(file.substr(0, want.size()), want);
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3);
}

TEST(FileWriterTest, AppendsToAnExistingFile) {
  TempDir dir;
  { std::ofstream(dir.Path() + "/lumbra.log") << "earlier line\n"; }
  auto ring = New({.Dir = dir.Path()});
  ring->Append(Entry("later line"));
  ring->Close();
  std::string file = ReadFile(ring->Path());
  EXPECT_TRUE(file.starts_with("earlier line\n"));
  EXPECT_THAT(file, ::testing::EndsWith(" later line\n"));
}

TEST(EntryQueueTest, RefusesWhenFullOrClosed) {
  EntryQueue queue(2);
  EXPECT_TRUE(queue.TryPush(Entry("a")));
  EXPECT_TRUE(queue.TryPush(Entry("b")));
  EXPECT_FALSE(queue.TryPush(Entry("c")));
  queue.Close();
  EXPECT_FALSE(queue.TryPush(Entry("d")));
  EXPECT_EQ(queue.Pop()->Message, "a");
  EXPECT_EQ(queue.Pop()->Message, "b");
  EXPECT_FALSE(queue.Pop().has_value());
}

}  // namespace
}  // namespace lumbra::logs
