#include "crashlog/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/format.h"
#include "crashlog/crashlog.h"
#include "crashlog/test_util.h"

namespace lumbra::crashlog {
namespace {

using crashtest::ReadFile;
using crashtest::TempDir;
using crashtest::WriteFile;

constexpr int64_t kMiB = 1024 * 1024;
constexpr char kLabel[] = "Lumbra 9.9 (0123456789ab), pid 7, started 2024-05-01T10:00:00+02:00";
constexpr char kBefore[] = R"({"start":100,"end":160,"session":"Lumbra 9.8 (x), pid 6"})";

TEST(OpenSessionTest, ReadsTheSessionBeforeAndAppendsThisOne) {
  struct Case {
    const char* name;
    int64_t log_size;     // the crash.log found; -1: none
    std::string state;    // the crash.state found; "": none
    int64_t want_kept;    // bytes of the old crash.log before the new header
    const char* report;   // the file named by the warning; "": no warning
    int64_t want_old;     // the size of crash.log.1 afterwards; -1: none
  };
  const std::vector<Case> cases = {
      {"first start", -1, "", 0, "", -1},
      {"clean session before: its header is cut", 160, kBefore, 100, "", -1},
      {"crashed session before", 5000, kBefore, 5000, "crash.log", -1},
      {"state of another file", 120, kBefore, 120, "", -1},
      {"end below start", 160, R"({"start":160,"end":100,"session":"S"})", 160, "", -1},
      {"empty range", 500, R"({"start":0,"end":0,"session":""})", 500, "", -1},
      {"state that is no JSON", 160, "garbage", 160, "", -1},
      {"state without end", 160, R"({"start":100,"session":"S"})", 160, "", -1},
      {"crash report in a large log is set aside", 2 * kMiB, kBefore, 0,
       "crash.log.1", 2 * kMiB},
      {"large log cut and still large is set aside", 2 * kMiB,
       core::Sprintf(R"({"start":%d,"end":%d,"session":"S"})", 2 * kMiB - 60, 2 * kMiB),
       0, "", 2 * kMiB - 60},
      {"exactly 1 MiB stays", kMiB, "", kMiB, "", -1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string log = dir.Path() + "/crash.log";
    const std::string old_content = c.log_size < 0 ? "" : std::string(c.log_size, 'c');
    if (c.log_size >= 0) WriteFile(log, old_content);
    if (!c.state.empty()) WriteFile(dir.Path() + "/crash.state", c.state);

    Opened opened = OpenSession(dir.Path(), kLabel);
    ASSERT_FALSE(opened.error.has_value()) << c.name << ": " << opened.error->Message();
    ASSERT_GE(opened.fd, 0) << c.name;
    ::close(opened.fd);

    std::string want_warning;
    if (*c.report) {
      want_warning = core::Sprintf(
          "warning: Lumbra quit unexpectedly in the session before (%s): the "
          "report is in %s",
          "Lumbra 9.8 (x), pid 6", dir.Path() + "/" + c.report);
    }
    EXPECT_EQ(opened.warning, want_warning) << c.name;

    const std::string header = Header(kLabel);
    std::string content = ReadFile(log);
    ASSERT_EQ(static_cast<int64_t>(content.size()), c.want_kept + static_cast<int64_t>(header.size()))
        << c.name;
    EXPECT_EQ(content.substr(0, c.want_kept), old_content.substr(0, c.want_kept)) << c.name;
    EXPECT_EQ(content.substr(c.want_kept), header) << c.name;

    std::optional<State> state = ReadState(dir.Path() + "/crash.state");
    ASSERT_TRUE(state.has_value()) << c.name;
    EXPECT_EQ(state->start, c.want_kept) << c.name;
    EXPECT_EQ(state->end, c.want_kept + static_cast<int64_t>(header.size())) << c.name;
    EXPECT_EQ(state->session, kLabel) << c.name;

    const std::string old_log = dir.Path() + "/crash.log.1";
    if (c.want_old < 0) {
      EXPECT_FALSE(std::filesystem::exists(old_log)) << c.name;
    } else {
      ASSERT_TRUE(std::filesystem::exists(old_log)) << c.name;
      EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(old_log)), c.want_old) << c.name;
    }
  }
}

TEST(OpenSessionTest, FolderThatCannotBeMadeIsAnError) {
  TempDir dir;
  WriteFile(dir.Path() + "/file", "x");
  Opened opened = OpenSession(dir.Path() + "/file/logs", kLabel);
  ASSERT_TRUE(opened.error.has_value());
  EXPECT_THAT(opened.error->Message(), ::testing::StartsWith("mkdir "));
  EXPECT_EQ(opened.fd, -1);
  EXPECT_EQ(opened.warning, "");
}

TEST(SessionLabelTest, NamesVersionCommitProcessAndStartInWholeSeconds) {
  core::Time t = std::chrono::system_clock::from_time_t(1714550400) +
                 std::chrono::milliseconds(750);
  std::string label = SessionLabel("1.2.3", "0123456789ab+changes", 4242, t);
  EXPECT_EQ(label, "Lumbra 1.2.3 (0123456789ab+changes), pid 4242, started " +
                       core::FormatRFC3339(std::chrono::system_clock::from_time_t(1714550400)));
  EXPECT_EQ(label.find('.', label.find("started")), std::string::npos);
  EXPECT_EQ(Header("L"), "\n=== L ===\n");
}

TEST(StateTest, WritesAndReadsTheRange) {
  TempDir dir;
  State state{100, 160, "Lumbra <1> & more"};
  std::string text = EncodeState(state);
  EXPECT_EQ(text, R"({"start":100,"end":160,"session":"Lumbra \u003c1\u003e \u0026 more"})");
  WriteFile(dir.Path() + "/crash.state", text);
  std::optional<State> back = ReadState(dir.Path() + "/crash.state");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->start, 100);
  EXPECT_EQ(back->end, 160);
  EXPECT_EQ(back->session, state.session);
  EXPECT_FALSE(ReadState(dir.Path() + "/missing").has_value());
}

TEST(CommitTest, IsTwelveHexDigitsOrUnknown) {
  EXPECT_THAT(Commit(), ::testing::MatchesRegex("([0-9a-f]{12}(\\+changes)?|unknown)"));
}

}  // namespace
}  // namespace lumbra::crashlog
