#include "library/model/hash.h"
#include "library/model/hash_internal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/format.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

const core::Context kCtx = core::Context::Background();
const std::string kEmptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Bytes that differ at every offset within a window, so that a digest of
// the wrong range cannot match by chance.
std::string pattern(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<char>((i * 131 + i / 997) & 0xFF);
  return out;
}

// Sets the modification time of path to sec seconds and nsec nanoseconds.
void setMTime(const std::string& path, time_t sec, long nsec) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(HashFileTest, EmptyFile) {
  testutil::TempDir tmp;
  testutil::WriteFile(tmp.Join("empty"), "");
  auto hash = HashFile(kCtx, tmp.Join("empty"));
  ASSERT_TRUE(hash) << hash.error().Message();
  EXPECT_EQ(*hash, "sha256:" + kEmptyDigest);

  setMTime(tmp.Join("empty"), 1700000000, 999999999);
  auto fp = Fingerprint(tmp.Join("empty"));
  ASSERT_TRUE(fp) << fp.error().Message();
  EXPECT_EQ(*fp, "0:1700000000999:" + kEmptyDigest);
}

TEST(FingerprintTest, HeadAndTail) {
  struct Case {
    size_t size;
    // The byte ranges (offset, length) the digest covers, in order.
    std::vector<std::pair<size_t, size_t>> ranges;
  };
  const std::vector<Case> cases = {
      {1000, {{0, 1000}}},
      {65536, {{0, 65536}}},
      {65537, {{0, 65536}, {65536, 1}}},
      {131072, {{0, 65536}, {65536, 65536}}},
      {131073, {{0, 65536}, {65537, 65536}}},
      {300000, {{0, 65536}, {300000 - 65536, 65536}}},
  };
  testutil::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string content = pattern(c.size);
    std::string path = tmp.Join(std::to_string(c.size));
    testutil::WriteFile(path, content);
    setMTime(path, 1714557600, 123456789);

    contenthash::SHA256 want;
    for (auto [offset, length] : c.ranges) {
      want.Update(std::string_view(content).substr(offset, length));
    }
    auto fp = Fingerprint(path);
    ASSERT_TRUE(fp) << fp.error().Message();
    EXPECT_EQ(*fp, core::Sprintf("%d:1714557600123:%s", c.size, want.Hex()));
  }
}

TEST(FingerprintTest, Failures) {
  testutil::TempDir tmp;
  auto missing = Fingerprint(tmp.Join("missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
  // Neither a folder nor a pipe has content to identify; a pipe would
  // otherwise read as no bytes and match an empty file.
  EXPECT_FALSE(Fingerprint(tmp.Path()));
  ASSERT_EQ(::mkfifo(tmp.Join("pipe").c_str(), 0600), 0);
  auto pipe = Fingerprint(tmp.Join("pipe"));
  ASSERT_FALSE(pipe);
  EXPECT_NE(pipe.error().Message().find("not a regular file"),
            std::string::npos)
      << pipe.error().Message();
}

TEST(FingerprintTest, SameContent) {
  struct Case {
    std::string a, b;
    bool want;
  };
  const std::vector<Case> cases = {
      {"10:100:abc", "10:200:abc", true},  // only touched
      {"10:100:abc", "10:100:abc", true},
      {"10:100:abc", "11:100:abc", false},
      {"10:100:abc", "10:100:abd", false},
      {"10:abc", "10:abc", false},  // fewer than three parts never match
      {"10:100:abc", "10:abc", false},
      {"", "", false},
      {"10:100:abc:def", "10:5:abc:def", true},  // the rest is the digest
      {"10:100:abc", "10:100:abc:x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameContentFingerprint(c.a, c.b), c.want) << c.a << " " << c.b;
    EXPECT_EQ(SameContentFingerprint(c.b, c.a), c.want) << c.b << " " << c.a;
  }
}

TEST(NoFollowHashTest, SameFile) {
  testutil::TempDir tmp;
  std::string path = tmp.Join("photo.jpg");
  testutil::WriteFile(path, "the picture");
  struct stat before = statOf(path);
  // Rewritten in place it is still the same file: the hash is of what it
  // holds now.
  testutil::WriteFile(path, "the picture, longer");
  auto hash = hashNoFollow(kCtx, path, before);
  ASSERT_TRUE(hash) << hash.error().Message();
  EXPECT_EQ(*hash, contenthash::HashBytes("the picture, longer"));

  auto [ctx, cancel] = core::WithCancel(kCtx);
  cancel();
  auto cancelled = hashNoFollow(ctx, path, before);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(core::Is(cancelled.error(), core::ErrCancelled));
  EXPECT_FALSE(core::Is(cancelled.error(), errFileChanged()));
}

TEST(NoFollowHashTest, ChangedFile) {
  struct Case {
    std::string name;
    // Puts something else at path after its information was read.
    void (*swap)(const std::string& path, const std::string& dir);
  };
  const std::vector<Case> cases = {
      {"replaced by a new file",
       [](const std::string& path, const std::string& dir) {
         testutil::WriteFile(dir + "/other", "other bytes");
         ASSERT_EQ(std::rename((dir + "/other").c_str(), path.c_str()), 0);
       }},
      {"replaced by a link",
       [](const std::string& path, const std::string& dir) {
         testutil::WriteFile(dir + "/target", "the picture");
         ASSERT_EQ(::unlink(path.c_str()), 0);
         ASSERT_EQ(::symlink((dir + "/target").c_str(), path.c_str()), 0);
       }},
      {"replaced by a folder",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(::unlink(path.c_str()), 0);
         ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
       }},
      {"removed",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(::unlink(path.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir tmp;
    std::string path = tmp.Join("photo.jpg");
    testutil::WriteFile(path, "the picture");
    struct stat before = statOf(path);
    c.swap(path, tmp.Path());

    auto hash = hashNoFollow(kCtx, path, before);
    ASSERT_FALSE(hash);
    EXPECT_EQ(hash.error().Message(),
              path + ": the file changed while it came in: " +
                  core::ErrBusy.Message());
    EXPECT_TRUE(core::Is(hash.error(), errFileChanged()));
    EXPECT_TRUE(core::Is(hash.error(), core::ErrBusy));
  }
}

TEST(CopyCheckTest, Outcomes) {
  testutil::TempDir tmp;
  std::string copy = tmp.Join("copy.jpg");
  testutil::WriteFile(copy, "the picture");
  const std::string hash = contenthash::HashBytes("the picture");

  EXPECT_TRUE(checkCopy(kCtx, copy, hash));

  // Another content: the changed-file error, which counts as busy.
  auto other = checkCopy(kCtx, copy, contenthash::HashBytes("else"));
  ASSERT_FALSE(other);
  EXPECT_TRUE(core::Is(other.error(), errFileChanged()));
  EXPECT_TRUE(core::Is(other.error(), core::ErrBusy));

  // A link is no copy, and retrying will not make it one: not busy.
  std::string link = tmp.Join("link.jpg");
  ASSERT_EQ(::symlink(copy.c_str(), link.c_str()), 0);
  auto linked = checkCopy(kCtx, link, hash);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().Message(),
            "the copy is not a regular file: the file changed while it came "
            "in: " +
                core::ErrBusy.Message());
  EXPECT_FALSE(core::Is(linked.error(), core::ErrBusy));

  // A missing copy: the system's failure.
  auto missing = checkCopy(kCtx, tmp.Join("missing"), hash);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
  EXPECT_FALSE(core::Is(missing.error(), core::ErrBusy));
}

}  // namespace
}  // namespace lumbra::library
