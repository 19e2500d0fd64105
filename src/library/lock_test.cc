#include "library/lock.h"
#include "library/lock_internal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/error.h"
#include "library/testing_test.h"
#include "library/model/setlist_internal.h"

namespace lumbra::library {
namespace {

using libtest::ReadAll;
using libtest::TempDir;
using libtest::WriteAll;

TEST(LockedErrorTest, Text) {
  struct Case {
    int64_t pid;
    std::string want;
  };
  const Case kCases[] = {
      {4242,
       "library \"Trip\" is open in another Lumbra process (pid 4242): close "
       "it "
       "there first (/data/Trip.lumbralib)"},
      {0,
       "library \"Trip\" is open in another Lumbra process: close it there "
       "first (/data/Trip.lumbralib)"},
  };
  for (const auto& c : kCases) {
    LockedError e{.Path = "/data/Trip.lumbralib", .Name = "Trip", .PID = c.pid};
    EXPECT_EQ(e.Text(), c.want);
    core::Error err = e.ToError();
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_TRUE(core::Is(err, core::ErrBusy));
    ASSERT_NE(err.As<LockedError>(), nullptr);
    EXPECT_EQ(err.As<LockedError>()->PID, c.pid);
  }
}

TEST(LockTest, HoldsThePidAndEmptiesOnRelease) {
  TempDir dir;
  auto lock = acquireLock(dir.Path(), "Trip");
  ASSERT_TRUE(lock) << lock.error().Message();
  // The process id, without a line feed.
  EXPECT_EQ(ReadAll(dir.Path(".lock")), std::to_string(::getpid()));
  struct stat st;
  ASSERT_EQ(::stat(dir.Path(".lock").c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0644u & ~[] {
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
      }());

  (*lock)->release();
  (*lock)->release();  // harmless
  EXPECT_TRUE(libtest::Exists(dir.Path(".lock")));
  EXPECT_EQ(ReadAll(dir.Path(".lock")), "");
  auto again = acquireLock(dir.Path(), "Trip");
  EXPECT_TRUE(again) << again.error().Message();
}

TEST(LockTest, HeldLockNamesTheHolder) {
  struct Case {
    const char* what;
    std::string content;  // written over the holder's pid; empty keeps it
    int64_t want_pid;
  };
  const Case kCases[] = {
      {"digits", "4242", 4242},
      {"letters", "four", 0},
      {"nothing", "", 0},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    auto held = acquireLock(dir.Path(), "Trip");
    ASSERT_TRUE(held) << c.what;
    // Another open of the file is another lock owner, as another process is.
    WriteAll(dir.Path(".lock"), c.content);
    auto second = acquireLock(dir.Path(), "Trip");
    ASSERT_FALSE(second) << c.what;
    EXPECT_TRUE(core::Is(second.error(), core::ErrBusy)) << c.what;
    const LockedError* locked = second.error().As<LockedError>();
    ASSERT_NE(locked, nullptr) << c.what;
    EXPECT_EQ(locked->PID, c.want_pid) << c.what;
    EXPECT_EQ(locked->Path, dir.Path());
    EXPECT_EQ(locked->Name, "Trip");
    if (c.want_pid == 0) {
      EXPECT_EQ(second.error().Message().find("(pid"), std::string::npos);
    }
  }
}

TEST(LockTest, SymbolicLinkIsReplaced) {
  // Opening a link with O_NOFOLLOW fails with ELOOP, whose number is the
  // system's own: this is the path that takes the link away.
  TempDir dir;
  std::string target = dir.Path("elsewhere");
  WriteAll(target, "keep me");
  std::filesystem::create_symlink(target, dir.Path(".lock"));
  libtest::LogCapture log;

  auto lock = acquireLock(dir.Path(), "Trip");
  ASSERT_TRUE(lock) << lock.error().Message();
  EXPECT_FALSE(std::filesystem::is_symlink(dir.Path(".lock")));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path(".lock")));
  EXPECT_EQ(ReadAll(dir.Path(".lock")), std::to_string(::getpid()));
  EXPECT_EQ(ReadAll(target), "keep me");
  EXPECT_EQ(log.Count("library: " + dir.Path(".lock") +
                      " is a symbolic link: removed"),
            1);
}

TEST(LockTest, SpecialFilesAreRefused) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
  };
  const Case kCases[] = {
      {"folder", [](const std::string& p) { ::mkdir(p.c_str(), 0755); }},
      {"pipe", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }},
      // Opening a socket fails (ENXIO) before its kind can be asked.
      {"socket",
       [](const std::string& p) {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         p.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
         ASSERT_EQ(
             ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)),
             0)
             << p;
         ::close(fd);
       }},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    c.make(dir.Path(".lock"));
    auto lock = acquireLock(dir.Path(), "Trip");
    ASSERT_FALSE(lock) << c.what;
    EXPECT_TRUE(core::Is(lock.error(), core::ErrInvalidRequest)) << c.what;
    EXPECT_EQ(lock.error().Message(), "library: lock " + dir.Path(".lock") +
                                          ": not a file: invalid request")
        << c.what;
  }
}

}  // namespace
}  // namespace lumbra::library
