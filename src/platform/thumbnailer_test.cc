#include "platform/thumbnailer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf_test_files.h"
#include "platform/thumbnailer_test_files.h"
#include "testutil/testutil.h"

namespace lumbra::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The XDG folders point into temporary folders holding the tests' own
// entries: a user folder of each test's own, and two system folders and the
// system's MIME database for the whole suite (GLib reads XDG_DATA_DIRS once
// per process, and finds the MIME database through it).
class ThumbnailerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = new testutil::TempDir();
    fs::create_directories(shared_->Join("mimedb"));
    fs::create_directory_symlink("/usr/share/mime", shared_->Join("mimedb/mime"));
    dirs_env_ = new testutil::ScopedEnv(
        "XDG_DATA_DIRS", shared_->Join("sys1") + ":" + shared_->Join("sys2") +
                             ":" + shared_->Join("mimedb"));
  }
  static void TearDownTestSuite() {
    delete dirs_env_;
    delete shared_;
  }

  ThumbnailerTest() : home_env_("XDG_DATA_HOME", dir_.Join("home")) {}

  // A thumbnailer entry in folder: "home" (this test's user folder), or the
  // suite's "sys1" or "sys2".
  void Entry(const std::string& folder, const std::string& name,
             const std::string& exec, const std::string& mime_types) {
    const std::string root = folder == "home" ? dir_.Path() : shared_->Path();
    testutil::WriteFile(root + "/" + folder + "/thumbnailers/" + name,
                        "[Thumbnailer Entry]\nExec=" + exec +
                            "\nMimeType=" + mime_types + "\n");
  }

  // An executable shell script; returns its path.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir_.Join(name);
    testutil::WriteFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.Join(name);
    testutil::WriteFile(path, bytes);
    return path;
  }

  std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static testutil::TempDir* shared_;
  static testutil::ScopedEnv* dirs_env_;
  testutil::TempDir dir_;
  testutil::ScopedEnv home_env_;
};

testutil::TempDir* ThumbnailerTest::shared_ = nullptr;
testutil::ScopedEnv* ThumbnailerTest::dirs_env_ = nullptr;

TEST_F(ThumbnailerTest, AnEntryCoveringTheFileGivesItsPicture) {
  const std::string png = Write("made.png", thumbtest::MakePNG(40, 30, 200, 10, 10));
  const std::string args = dir_.Join("args");
  const std::string script = Script(
      "thumb.sh", "printf '%s\\n' \"$@\" > '" + args + "'\ncp '" + png + "' \"$2\"\n");
  Entry("home", "test.thumbnailer", script + " %i %o %s %u 100%%", "text/plain;");
  const std::string file = Write("my notes.txt", "some words\n");

  const QLResult r = QLThumbnailFile(file, kQLThumbnail, seconds(20), 128, 128, 2);
  EXPECT_EQ(r.Err, "");
  ASSERT_TRUE(r.Image.has_value());
  EXPECT_EQ(r.Image->Width(), 40);
  EXPECT_EQ(r.Image->Height(), 30);
  EXPECT_EQ(r.Type, 2);
  EXPECT_EQ(r.Queue, "test.thumbnailer");
  EXPECT_GT(r.ThreadID, 0u);
  EXPECT_GT(r.Elapsed.count(), 0);

  // Each code is one argument, spaces and all.
  const std::vector<std::string> got = Lines(args);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], file);
  EXPECT_EQ(fs::path(got[1]).filename(), "thumbnail.png");
  EXPECT_EQ(got[2], "256");
  EXPECT_EQ(got[3], "file://" + dir_.Path() + "/my%20notes.txt");
  EXPECT_EQ(got[4], "100%");
  // The scratch folder with the thumbnailer's picture is gone.
  EXPECT_FALSE(fs::exists(fs::path(got[1]).parent_path()));
}

TEST_F(ThumbnailerTest, TheUserFolderComesBeforeTheSystemFolders) {
  const std::string red = Write("red.png", thumbtest::MakePNG(8, 8, 255, 0, 0));
  const std::string blue = Write("blue.png", thumbtest::MakePNG(16, 8, 0, 0, 255));
  const std::string copy_red = Script("red.sh", "cp '" + red + "' \"$1\"\n");
  const std::string copy_blue = Script("blue.sh", "cp '" + blue + "' \"$1\"\n");
  Entry("sys1", "a.thumbnailer", copy_blue + " %o", "text/plain");
  Entry("home", "z.thumbnailer", copy_red + " %o", "TEXT/PLAIN");
  const std::string file = Write("notes.txt", "words\n");

  const QLResult r = QLThumbnailFile(file, kQLThumbnail, seconds(20), 64, 64, 1);
  ASSERT_TRUE(r.Image.has_value()) << r.Err;
  EXPECT_EQ(r.Image->Width(), 8);
  EXPECT_EQ(r.Queue, "z.thumbnailer");
}

TEST_F(ThumbnailerTest, TheThumbnailerGetsNoneOfOurDescriptors) {
  const std::string png = Write("made.png", thumbtest::MakePNG(4, 4, 0, 0, 0));
  // Opened without close-on-exec, as a careless library might.
  const int fd = ::open(png.c_str(), O_RDONLY);
  ASSERT_GE(fd, 3);
  const std::string seen = dir_.Join("seen");
  const std::string script = Script(
      "look.sh", "if [ -e /proc/$$/fd/" + std::to_string(fd) + " ]; then echo open > '" +
                     seen + "'; fi\ncp '" + png + "' \"$1\"\n");
  Entry("home", "look.thumbnailer", script + " %o", "text/plain");
  const QLResult r = QLThumbnailFile(Write("notes.txt", "words\n"), kQLThumbnail,
                                     seconds(20), 16, 16, 1);
  ::close(fd);
  EXPECT_TRUE(r.Image.has_value()) << r.Err;
  EXPECT_FALSE(fs::exists(seen));
}

// True when the process ends within a few seconds (or has ended): a killed
// process finishes dying after kill() returns.
bool Ends(pid_t pid) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return errno == ESRCH;
  pollfd p{pidfd, POLLIN, 0};
  const bool ended = ::poll(&p, 1, 5000) == 1;
  ::close(pidfd);
  return ended;
}

TEST_F(ThumbnailerTest, AThumbnailerPastItsTimeIsKilledWithWhatItStarted) {
  const std::string pids = dir_.Join("pids");
  const std::string script = Script(
      "hang.sh", "sleep 300 &\necho $$ $! > '" + pids + "'\nwait\n");
  Entry("home", "hang.thumbnailer", script + " %i %o", "text/plain");
  const std::string file = Write("notes.txt", "words\n");

  const QLResult r = QLThumbnailFile(file, kQLThumbnail, seconds(1), 64, 64, 1);
  EXPECT_EQ(r.Err, "timeout");
  EXPECT_FALSE(r.Image.has_value());
  EXPECT_GE(r.Elapsed, seconds(1));
  EXPECT_LT(r.Elapsed, seconds(30));
  const std::vector<std::string> lines = Lines(pids);
  ASSERT_EQ(lines.size(), 1u);
  pid_t shell = 0, sleeper = 0;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "%d %d", &shell, &sleeper), 2);
  // The thumbnailer itself is reaped before the result comes back.
  EXPECT_TRUE(::kill(shell, 0) != 0 && errno == ESRCH) << "shell " << shell;
  EXPECT_TRUE(Ends(sleeper)) << "sleep " << sleeper;
}

TEST_F(ThumbnailerTest, APDFWithoutAnEntryGetsItsFirstPage) {
  const std::string file = Write(
      "paper.pdf", pdftest::MakePDF({pdftest::Page{.width = 612, .height = 792},
                                     pdftest::Page{.width = 792, .height = 612}}));
  const QLResult r = QLThumbnailFile(file, kQLThumbnail, seconds(20), 50, 50, 2);
  ASSERT_TRUE(r.Image.has_value()) << r.Err;
  EXPECT_EQ(r.Queue, "pdftoppm");
  // The first page, upright, its longer side 100 pixels (pdftoppm rounds
  // 77.3 up).
  EXPECT_EQ(r.Image->Height(), 100);
  EXPECT_GE(r.Image->Width(), 77);
  EXPECT_LE(r.Image->Width(), 78);
}

TEST_F(ThumbnailerTest, FailuresAreReportedInErr) {
  const std::string huge =
      Write("huge.png", thumbtest::MakePNG(16385, 16384, 0, 0, 0, true));
  Entry("home", "exit.thumbnailer", Script("exit.sh", "exit 3\n") + " %o",
        "text/plain");
  Entry("home", "nothing.thumbnailer", Script("nothing.sh", "exit 0\n") + " %o",
        "text/csv");
  Entry("home", "huge.thumbnailer",
        Script("huge.sh", "cp '" + huge + "' \"$1\"\n") + " %o", "text/html");
  Entry("home", "missing.thumbnailer", dir_.Join("no-such-program") + " %o",
        "text/x-python");
  Entry("home", "quote.thumbnailer", "prog 'unclosed %o", "application/json");
  Entry("home", "crash.thumbnailer", Script("crash.sh", "kill -SEGV $$\n") + " %o",
        "text/markdown");
  const std::string missing = dir_.Join("missing.txt");
  struct Case {
    std::string file;
    std::string want;
  } cases[] = {
      {Write("a.txt", "words\n"),
       "thumbnailer exit.thumbnailer failed with exit status 3"},
      {Write("b.csv", "a,b\n1,2\n"),
       "thumbnailer nothing.thumbnailer wrote no picture"},
      {Write("c.html", "<html><body>hi</body></html>\n"),
       "safeimage: picture too large to decode: 16385×16384 (at most "
       "268435456 pixels)"},
      {Write("d.py", "print('hi')\n"),
       "thumbnailer missing.thumbnailer: " + dir_.Join("no-such-program") +
           ": No such file or directory"},
      {Write("e.json", "{}\n"), ""},
      {Write("g.md", "# Title\n"),
       "thumbnailer crash.thumbnailer was killed by signal 11"},
      {Write("f.bin", std::string("\x00\x01\x02\x03\xff\xfe", 6)),
       "no thumbnailer for application/octet-stream"},
      {missing, missing + ": No such file or directory"},
      {"", "bad path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QLResult r = QLThumbnailFile(c.file, kQLThumbnail, seconds(20), 64, 64, 1);
    EXPECT_FALSE(r.Image.has_value());
    if (c.want.empty()) {
      EXPECT_TRUE(r.Err.starts_with("thumbnailer quote.thumbnailer: bad Exec line: "))
          << r.Err;
    } else {
      EXPECT_EQ(r.Err, c.want);
    }
  }
}

}  // namespace
}  // namespace lumbra::platform
