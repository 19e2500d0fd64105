#include "library/model/stamp.h"
#include "library/model/stamp_internal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

void setMTime(const std::string& path, time_t sec, long nsec) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(StampTest, StampOf) {
  testutil::TempDir tmp;
  std::string path = tmp.Join("a.jpg");
  testutil::WriteFile(path, "12345");
  setMTime(path, 1700000000, 123456789);
  struct stat st = statOf(path);
  FileStamp s = StampOf(st);
  EXPECT_EQ(s.Dev, static_cast<uint64_t>(st.st_dev));
  EXPECT_EQ(s.Ino, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(s.Size, 5);
  EXPECT_EQ(s.Mod, 1700000000123456789);
  EXPECT_TRUE(s.Same(&st));
}

TEST(StampTest, FilesChangedBehindOurBack) {
  struct Case {
    std::string name;
    void (*change)(const std::string& path, const std::string& dir);
  };
  const std::vector<Case> cases = {
      {"touched", [](const std::string& path,
                     const std::string&) { setMTime(path, 1700000001, 0); }},
      {"rewritten, same size and time",
       [](const std::string& path, const std::string& dir) {
         // Same bytes count and the old time put back: only the inode
         // tells it apart.
         testutil::WriteFile(dir + "/other", "abcde");
         setMTime(dir + "/other", 1700000000, 5);
         ASSERT_EQ(std::rename((dir + "/other").c_str(), path.c_str()), 0);
       }},
      {"grown",
       [](const std::string& path, const std::string&) {
         testutil::WriteFile(path, "123456");
         setMTime(path, 1700000000, 5);
       }},
      {"now a folder",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(::unlink(path.c_str()), 0);
         ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir tmp;
    std::string path = tmp.Join("a.jpg");
    testutil::WriteFile(path, "12345");
    setMTime(path, 1700000000, 5);
    FileStamp s = StampOf(statOf(path));
    c.change(path, tmp.Path());
    struct stat now = statOf(path);
    EXPECT_FALSE(s.Same(&now));
  }
}

TEST(StampTest, SameNeedsARegularFile) {
  testutil::TempDir tmp;
  FileStamp none;
  EXPECT_FALSE(none.Same(nullptr));

  // A folder is never the same, even with every number equal.
  struct stat folder = statOf(tmp.Path());
  EXPECT_FALSE(StampOf(folder).Same(&folder));

  std::string link = tmp.Join("link");
  testutil::WriteFile(tmp.Join("target"), "x");
  ASSERT_EQ(::symlink(tmp.Join("target").c_str(), link.c_str()), 0);
  struct stat st = statOf(link);
  EXPECT_FALSE(StampOf(st).Same(&st));
}

TEST(StampTest, JSON) {
  FileStamp full{
      .Dev = 2049, .Ino = 1234567, .Size = 42, .Mod = 1700000000123456789};
  EXPECT_EQ(
      core::EncodeJSON(stampJSON(full)),
      R"({"dev":2049,"ino":1234567,"size":42,"mod":1700000000123456789})");
  FileStamp bare{.Size = 0, .Mod = 7};
  EXPECT_EQ(core::EncodeJSON(stampJSON(bare)), R"({"size":0,"mod":7})");

  for (const FileStamp& s : {full, bare}) {
    auto back = stampFromJSON(stampJSON(s));
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(*back, s);
  }

  for (const char* bad :
       {R"("text")", R"({"size":"42"})", R"({"dev":-1})", R"({"mod":1.5})",
        R"({"size":18446744073709551615})"}) {
    auto json = core::ParseJSON(bad);
    ASSERT_TRUE(json) << bad;
    auto got = stampFromJSON(*json);
    ASSERT_FALSE(got) << bad;
    EXPECT_TRUE(core::Is(got.error(), core::ErrInvalidRequest));
  }
}

}  // namespace
}  // namespace lumbra::library
