#include "library/model/clone.h"
#include "library/model/clone_internal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "contenthash/contenthash.h"
#include "core/context.h"
#include "core/format.h"
#include "library/model/hash.h"
#include "library/model/hash_internal.h"
#include "library/upkeep/maintenance_testing_test.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

using maintenance_testing::Exists;
using maintenance_testing::NoClone;

const core::Context kCtx = core::Context::Background();

using CloneFunc = decltype(DiskOps::clone);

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

// Sets an old modification time, so that any write during a copy shows in
// it however coarse the file system's clock.
void ageFile(const std::string& path) {
  struct timespec old[2] = {{1000000, 5}, {1000000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
}

void append(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(fd);
}

// A clone that only writes target with the given bytes.
CloneFunc fakeClone(std::string bytes) {
  return [bytes](const std::string&,
                 const std::string& target) -> core::Result<void> {
    testutil::WriteFile(target, bytes);
    return {};
  };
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
  const core::Error& changed = errFileChanged();
  struct Case {
    const char* what;
    std::string source, target;
    const core::Error* is;  // the shared error it wraps, if any
    // What CopyHashed gives without following links, and following them
    // (nullptr: the copy is made).
    const core::Error* hashed_is;
    const core::Error* hashed_follow_is;
  };
  const Case cases[] = {
      {"a missing source", tmp.Join("missing"), tmp.Join("t1"),
       &core::ErrNotFound, &changed, &core::ErrNotFound},
      {"a link as the source", tmp.Join("link"), tmp.Join("t2"), nullptr,
       &changed, nullptr},
      {"a folder as the source", tmp.Join("folder"), tmp.Join("t3"),
       &core::ErrNotFound, &changed, &core::ErrNotFound},
      {"a pipe as the source", tmp.Join("pipe"), tmp.Join("t4"),
       &core::ErrNotFound, &changed, &core::ErrNotFound},
      {"a target that exists", src, tmp.Join("taken"), &core::ErrAlreadyExists,
       &core::ErrAlreadyExists, &core::ErrAlreadyExists},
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
    // A clone that fails on a target that exists must not remove it either.
    for (CloneFunc clone : {CloneFunc(), CloneFunc(NoClone)}) {
      auto hashed = CopyHashed(kCtx, c.source, c.target, true, {.clone = clone});
      ASSERT_FALSE(hashed);
      EXPECT_TRUE(core::Is(hashed.error(), *c.hashed_is))
          << hashed.error().Message();
    }
    auto followed = CopyHashed(kCtx, c.source, c.target, false);
    if (c.hashed_follow_is == nullptr) {
      ASSERT_TRUE(followed) << followed.error().Message();
      EXPECT_EQ(testutil::ReadFile(c.target), "x");
      ASSERT_EQ(::unlink(c.target.c_str()), 0);
    } else {
      ASSERT_FALSE(followed);
      EXPECT_TRUE(core::Is(followed.error(), *c.hashed_follow_is))
          << followed.error().Message();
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

TEST(CopyHashedTest, HashesExactlyTheBytesItStores) {
  const std::string contents[] = {"", "some bytes", BigContent()};
  for (const std::string& content : contents) {
    for (bool no_follow : {false, true}) {
      SCOPED_TRACE(testing::Message() << content.size() << " bytes, no_follow "
                                      << no_follow);
      testutil::TempDir tmp;
      const std::string src = tmp.Join("src"), dst = tmp.Join("dst");
      testutil::WriteFile(src, content);
      ageFile(src);
      int clones = 0;
      std::vector<int64_t> progress;
      int64_t asked = -1;
      DiskOps ops{
          .clone = [&](const std::string& s, const std::string& t) {
            ++clones;
            return NoClone(s, t);
          },
          .room = [&](std::string_view, int64_t bytes) -> core::Result<void> {
            asked = bytes;
            return {};
          },
          .progress = [&](int64_t copied) { progress.push_back(copied); }};
      auto stored = CopyHashed(kCtx, src, dst, no_follow, ops);
      ASSERT_TRUE(stored) << stored.error().Message();
      EXPECT_EQ(clones, 1);
      EXPECT_EQ(asked, int64_t(content.size()));
      EXPECT_EQ(testutil::ReadFile(dst), content);
      auto hash = HashFile(kCtx, dst);
      ASSERT_TRUE(hash);
      EXPECT_EQ(stored->Hash, *hash);
      EXPECT_EQ(stored->Hash, contenthash::HashBytes(content));
      EXPECT_EQ(stored->Size, int64_t(content.size()));
      EXPECT_EQ(MTimeNS(dst), MTimeNS(src));
      if (!content.empty()) {
        EXPECT_EQ(progress.back(), stored->Size);
      }
    }
  }
}

TEST(CopyHashedTest, AClonedFileIsHashedFromTheClone) {
  testutil::TempDir tmp;
  const std::string src = tmp.Join("src"), dst = tmp.Join("dst");
  testutil::WriteFile(src, "0123456789");
  // Bytes of the source's size that are not the source's: only a hash read
  // from the clone gives their hash.
  const std::string cloned = "abcdefghij";
  int64_t asked = -1;
  DiskOps ops{.clone = fakeClone(cloned),
              .room = [&](std::string_view, int64_t bytes) -> core::Result<void> {
                asked = bytes;
                return {};
              }};
  auto stored = CopyHashed(kCtx, src, dst, true, ops);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->Hash, contenthash::HashBytes(cloned));
  EXPECT_EQ(stored->Size, 10);
  EXPECT_EQ(asked, -1) << "a clone takes no room";

  // The file system's own clone, where it has one, or the bytes.
  const std::string real = tmp.Join("real");
  auto made = CopyHashed(kCtx, src, real, true);
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(made->Hash, contenthash::HashBytes("0123456789"));
  EXPECT_EQ(testutil::ReadFile(real), "0123456789");
}

TEST(CopyHashedTest, ASourceThatChangesLeavesNothing) {
  const std::string big = BigContent();
  struct Case {
    const char* what;
    bool no_follow;
    // Changes the source at src; other is a free path beside it.
    std::function<void(const std::string& src, const std::string& other)>
        during_copy, during_clone;
  };
  const Case cases[] = {
      {"grows during the copy", true,
       [](const std::string& src, const std::string&) { append(src, "more"); },
       nullptr},
      {"grows during the copy, link followed", false,
       [](const std::string& src, const std::string&) { append(src, "more"); },
       nullptr},
      {"shrinks during the copy", true,
       [](const std::string& src, const std::string&) {
         ASSERT_EQ(::truncate(src.c_str(), 1 << 20), 0);
       },
       nullptr},
      {"rewritten in place during the copy", true,
       [](const std::string& src, const std::string&) {
         int fd = ::open(src.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "X", 1, 0), 1);
         ::close(fd);
       },
       nullptr},
      {"grows while it is cloned", true, nullptr,
       [](const std::string& src, const std::string&) { append(src, "more"); }},
      {"replaced before it is cloned", true, nullptr,
       [&big](const std::string& src, const std::string& other) {
         // Another file of the same size: only its identity tells it apart.
         std::string same_size(big.size(), 'z');
         testutil::WriteFile(other, same_size);
         ASSERT_EQ(std::rename(other.c_str(), src.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir tmp;
    const std::string src = tmp.Join("src"), dst = tmp.Join("dst");
    const std::string other = tmp.Join("other");
    testutil::WriteFile(src, big);
    ageFile(src);
    bool changed = false;
    DiskOps ops{.clone = NoClone};
    if (c.during_copy) {
      ops.progress = [&](int64_t) {
        if (!changed) c.during_copy(src, other);
        changed = true;
      };
    } else {
      ops.clone = [&](const std::string& s,
                      const std::string& t) -> core::Result<void> {
        c.during_clone(s, other);
        testutil::WriteFile(t, testutil::ReadFile(s));
        changed = true;
        return {};
      };
    }
    auto stored = CopyHashed(kCtx, src, dst, c.no_follow, ops);
    ASSERT_TRUE(changed);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().Message(),
              src + ": " + errFileChanged().Message());
    EXPECT_TRUE(core::Is(stored.error(), errFileChanged()));
    EXPECT_TRUE(core::Is(stored.error(), core::ErrBusy));
    EXPECT_FALSE(Exists(dst));
  }
}

TEST(CopyHashedTest, ABrokenOffCopyLeavesNothing) {
  struct Case {
    const char* what;
    bool cancel_first;  // the context ends before the copy, else after a chunk
    CloneFunc clone;
    std::function<core::Result<void>(std::string_view, int64_t)> room;
    const core::Error* is;
  };
  const Case cases[] = {
      {"cancelled halfway", false, NoClone, nullptr, &core::ErrCancelled},
      {"cancelled before", true, NoClone, nullptr, &core::ErrCancelled},
      {"cancelled while the clone is hashed", true, fakeClone(BigContent()),
       nullptr, &core::ErrCancelled},
      {"no room", false, NoClone,
       [](std::string_view, int64_t) -> core::Result<void> {
         return core::Fail(core::Errorf("full: %w", core::ErrBusy));
       },
       &core::ErrBusy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir tmp;
    const std::string src = tmp.Join("src"), dst = tmp.Join("dst");
    testutil::WriteFile(src, BigContent());
    auto [ctx, cancel] = core::WithCancel(kCtx);
    if (c.cancel_first) cancel();
    int64_t seen = 0;
    DiskOps ops{.clone = c.clone,
                .room = c.room,
                .progress = [&, cancel = cancel](int64_t copied) {
                  seen = copied;
                  cancel();
                }};
    auto stored = CopyHashed(ctx, src, dst, true, ops);
    ASSERT_FALSE(stored);
    EXPECT_TRUE(core::Is(stored.error(), *c.is)) << stored.error().Message();
    EXPECT_FALSE(core::Is(stored.error(), errFileChanged()));
    EXPECT_FALSE(Exists(dst));
    if (c.what == std::string("cancelled halfway")) {
      EXPECT_EQ(seen, 1 << 20);
    }
    cancel();
  }
}

}  // namespace
}  // namespace lumbra::library
