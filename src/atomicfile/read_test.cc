#include "atomicfile/read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "atomicfile/errors.h"
#include "testutil/testutil.h"

namespace lumbra::atomicfile {
namespace {

namespace fs = std::filesystem;

using ReadFn = core::Result<std::string> (*)(std::string_view, int64_t);

class ReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put("exact", std::string(100, 'e'));
    Put("over", std::string(101, 'o'));
    Put("big", std::string(1000, 'b'));
    Put("empty", "");
    fs::create_symlink(dir_ + "/exact", dir_ + "/link");
    fs::create_symlink(dir_ + "/big", dir_ + "/link-big");
    fs::create_symlink(dir_ + "/gone", dir_ + "/dangling");
    fs::create_directory(dir_ + "/folder");
    ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
  }

  void Put(const std::string& name, const std::string& data) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << data;
  }

  testutil::TempDir tmp_;
  const std::string dir_ = tmp_.Path();
};

TEST_F(ReadTest, BoundsAndLinks) {
  enum Want { kContent, kTooLarge, kNotRegular, kMissing };
  struct Case {
    const char* op_name;
    ReadFn read;
    std::string name;
    int64_t limit;
    Want want;
    size_t want_size = 0;           // kContent
    std::string want_message = {};  // with "$" standing for the path
  };
  const Case kCases[] = {
      {"ReadSmall", ReadSmall, "exact", 100, kContent, 100},
      {"ReadSmall", ReadSmall, "empty", 0, kContent, 0},
      {"ReadSmall", ReadSmall, "over", 100, kTooLarge, 0,
       "$: 101 bytes: file too large"},
      {"ReadSmall", ReadSmall, "link", 100, kNotRegular, 0,
       "read $: not a regular file: file does not exist"},
      {"ReadSmall", ReadSmall, "dangling", 100, kNotRegular},
      {"ReadSmall", ReadSmall, "folder", 100, kNotRegular},
      {"ReadSmall", ReadSmall, "fifo", 100, kNotRegular},
      {"ReadSmall", ReadSmall, "gone", 100, kMissing, 0,
       "lstat $: No such file or directory"},
      {"ReadRegular", ReadRegular, "link", 100, kContent, 100},
      {"ReadRegular", ReadRegular, "exact", 100, kContent, 100},
      {"ReadRegular", ReadRegular, "link-big", 999, kTooLarge, 0,
       "$: 1000 bytes: file too large"},
      {"ReadRegular", ReadRegular, "folder", 100, kNotRegular, 0,
       "read $: not a regular file: file does not exist"},
      {"ReadRegular", ReadRegular, "fifo", 100, kNotRegular},
      {"ReadRegular", ReadRegular, "dangling", 100, kMissing, 0,
       "open $: No such file or directory"},
      {"ReadCapped", ReadCapped, "big", 100, kContent, 101},
      {"ReadCapped", ReadCapped, "exact", 100, kContent, 100},
      {"ReadCapped", ReadCapped, "over", 1000, kContent, 101},
      {"ReadCapped", ReadCapped, "link", 100, kNotRegular},
      {"ReadCapped", ReadCapped, "fifo", 100, kNotRegular},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.op_name) + " " + c.name);
    const std::string path = dir_ + "/" + c.name;
    auto r = c.read(path, c.limit);
    if (c.want == kContent) {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      EXPECT_EQ(r->size(), c.want_size);
      continue;
    }
    ASSERT_FALSE(r.has_value()) << "read " << r->size() << " bytes";
    EXPECT_EQ(core::Is(r.error(), ErrTooLarge), c.want == kTooLarge);
    // A refused non-regular file counts as missing for every caller.
    EXPECT_EQ(core::Is(r.error(), core::ErrNotFound),
              c.want == kNotRegular || c.want == kMissing);
    if (c.want == kNotRegular) {
      EXPECT_NE(r.error().Message().find("not a regular file"),
                std::string::npos);
    }
    if (!c.want_message.empty()) {
      std::string want = c.want_message;
      want.replace(want.find('$'), 1, path);
      EXPECT_EQ(r.error().Message(), want);
    }
  }
}

TEST_F(ReadTest, FileLongerThanItsSizeIsCutAtTheLimit) {
  // Files under /proc report a size of 0 but yield more: the same as a file
  // that grew between the size check and the read.
  const std::string path = "/proc/self/status";
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  ASSERT_EQ(st.st_size, 0);

  for (ReadFn read : {ReadSmall, ReadRegular}) {
    auto r = read(path, 10);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(core::Is(r.error(), ErrTooLarge));
    EXPECT_EQ(r.error().Message(), path + ": over 10 bytes: file too large");
  }
  auto capped = ReadCapped(path, 10);
  ASSERT_TRUE(capped.has_value());
  EXPECT_EQ(capped->size(), 11u);
}

}  // namespace
}  // namespace lumbra::atomicfile
