#include "library/model/clone.h"
#include "library/model/clone_internal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/context.h"
#include "core/format.h"
#include "library/upkeep/maintenance_testing_test.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

using maintenance_testing::Exists;
using maintenance_testing::NoClone;

// Three chunks and a bit of a plain copy.
std::string BigContent() {
  std::string s((3u << 20) + 17, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = char(i * 131 + i / 4096);
  return s;
}

int64_t MTimeNS(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

TEST(FileCloneTest, ClonesWhereTheFileSystemCan) {
  testutil::TempDir tmp;
  const std::string src = tmp.Join("src"), dst = tmp.Join("dst");
  testutil::WriteFile(src, "some bytes");
  auto r = cloneOnly(src, dst);
  if (r) {
    EXPECT_EQ(testutil::ReadFile(dst), "some bytes");
  } else {
    // A file system without clones (ext4, tmpfs) says so and leaves nothing.
    EXPECT_TRUE(core::Is(r.error(), core::ErrNotSupported))
        << r.error().Message();
    EXPECT_FALSE(Exists(dst));
  }
}

TEST(FileCloneTest, Refusals) {
  testutil::TempDir tmp;
  const std::string src = tmp.Join("src");
  testutil::WriteFile(src, "x");
  testutil::WriteFile(tmp.Join("taken"), "already here");
  ASSERT_EQ(::symlink(src.c_str(), tmp.Join("link").c_str()), 0);
  ASSERT_EQ(::mkdir(tmp.Join("folder").c_str(), 0755), 0);
  // A pipe with no writer: opening it must not wait for one.
  ASSERT_EQ(::mkfifo(tmp.Join("pipe").c_str(), 0644), 0);
  struct Case {
    const char* what;
    std::string source, target;
    const core::Error* is;  // the shared error it wraps, if any
  };
  const Case cases[] = {
      {"a missing source", tmp.Join("missing"), tmp.Join("t1"),
       &core::ErrNotFound},
      {"a link as the source", tmp.Join("link"), tmp.Join("t2"), nullptr},
      {"a folder as the source", tmp.Join("folder"), tmp.Join("t3"),
       &core::ErrNotFound},
      {"a pipe as the source", tmp.Join("pipe"), tmp.Join("t4"),
       &core::ErrNotFound},
      {"a target that exists", src, tmp.Join("taken"), &core::ErrAlreadyExists},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool clone : {true, false}) {
      auto ctx = core::Context::Background();
      auto r = clone ? CloneFile(ctx, c.source, c.target)
                     : copyFile(ctx, c.source, c.target);
      ASSERT_FALSE(r.has_value());
      if (c.is) {
        EXPECT_TRUE(core::Is(r.error(), *c.is)) << r.error().Message();
      }
    }
    if (c.target != tmp.Join("taken")) {
      EXPECT_FALSE(Exists(c.target));
    }
  }
  // The file that stood there is left as it was.
  EXPECT_EQ(testutil::ReadFile(tmp.Join("taken")), "already here");
}

TEST(FileCloneTest, FallsBackToABytewiseCopy) {
  testutil::TempDir tmp;
  const std::string src = tmp.Join("src"), dst = tmp.Join("dst");
  const std::string content = BigContent();
  testutil::WriteFile(src, content);
  struct timespec old[2] = {{1000000, 5}, {1000000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), old, 0), 0);
  std::string asked_path;
  int64_t asked = -1;
  DiskOps ops{
      .clone = NoClone,
      .room = [&](std::string_view path, int64_t bytes) -> core::Result<void> {
        asked_path = path;
        asked = bytes;
        return {};
      }};
  auto r = CloneFile(core::Context::Background(), src, dst, ops);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(testutil::ReadFile(dst), content);
  EXPECT_EQ(testutil::ModeOf(dst) & 0600, 0600);
  EXPECT_EQ(MTimeNS(dst), MTimeNS(src));
  EXPECT_EQ(asked_path, tmp.Path());
  EXPECT_EQ(asked, int64_t(content.size()));
}

TEST(FileCloneTest, ABrokenOffCopyLeavesNothing) {
  testutil::TempDir tmp;
  const std::string src = tmp.Join("src"), dst = tmp.Join("dst");
  testutil::WriteFile(src, BigContent());
  struct Case {
    const char* what;
    bool cancel_first;  // the context ends before the copy, else after a chunk
    std::function<core::Result<void>(std::string_view, int64_t)> room;
    const core::Error* is;
  };
  const Case cases[] = {
      {"cancelled halfway", false, nullptr, &core::ErrCancelled},
      {"cancelled before", true, nullptr, &core::ErrCancelled},
      {"no room", false,
       [](std::string_view, int64_t) -> core::Result<void> {
         return core::Fail(core::Errorf("full: %w", core::ErrBusy));
       },
       &core::ErrBusy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [ctx, cancel] = core::WithCancel(core::Context::Background());
    if (c.cancel_first) cancel();
    int64_t seen = 0;
    DiskOps ops{.clone = NoClone,
                .room = c.room,
                .progress = [&, cancel = cancel](int64_t copied) {
                  seen = copied;
                  cancel();
                }};
    auto r = CloneFile(ctx, src, dst, ops);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(core::Is(r.error(), *c.is)) << r.error().Message();
    EXPECT_FALSE(Exists(dst));
    if (c.what == std::string("cancelled halfway")) {
      EXPECT_EQ(seen, 1 << 20);
    }
    cancel();
  }
}

}  // namespace
}  // namespace lumbra::library
