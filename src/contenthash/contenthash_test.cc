#include "contenthash/contenthash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testutil/testutil.h"

namespace lumbra::contenthash {
namespace {

const core::Context kCtx = core::Context::Background();

// Digests from the SHA-256 standard's examples.
struct Known {
  std::string name;
  std::string content;
  std::string hash;
};

std::vector<Known> KnownContents() {
  return {
      {"empty", "",
       "sha256:"
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc",
       "sha256:"
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "sha256:"
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // Larger than one read, so the digest runs over several chunks.
      {"a million a", std::string(1000000, 'a'),
       "sha256:"
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

TEST(HashTest, KnownContents) {
  testutil::TempDir tmp;
  for (const auto& c : KnownContents()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HashBytes(c.content), c.hash);
    EXPECT_EQ(c.hash.size(), kHashLength);

    std::string path = tmp.Join(c.name);
    testutil::WriteFile(path, c.content);
    auto file = HashFile(kCtx, path);
    ASSERT_TRUE(file) << file.error().Message();
    EXPECT_EQ(*file, c.hash);
  }
}

TEST(HashTest, PiecesMakeTheSameDigest) {
  SHA256 sum;
  sum.Update("abcdbcdecdefdefgefgh");
  sum.Update("");
  sum.Update("fghighijhijkijkljklmklmnlmnomnopnopq");
  EXPECT_EQ(sum.Hex(),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(HashTest, DescriptorFromItsPosition) {
  testutil::TempDir tmp;
  std::string path = tmp.Join("f");
  testutil::WriteFile(path, "xxabc");
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
  auto got = HashFD(kCtx, fd, path);
  ::close(fd);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, HashBytes("abc"));
}

TEST(HashTest, Failures) {
  testutil::TempDir tmp;
  auto missing = HashFile(kCtx, tmp.Join("missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
  EXPECT_EQ(missing.error().Message().rfind("open " + tmp.Join("missing"), 0),
            0u)
      << missing.error().Message();

  // A folder, or a pipe without a writer, has no content to name: refused
  // at once rather than hashed as whatever a read gives (or waited on).
  std::string fifo = tmp.Join("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {tmp.Path(), fifo}) {
    auto got = HashFile(kCtx, path);
    ASSERT_FALSE(got) << path;
    EXPECT_NE(got.error().Message().find("not a regular file"),
              std::string::npos)
        << got.error().Message();
  }
}

TEST(HashTest, CancelledContextEndsTheHash) {
  testutil::TempDir tmp;
  std::string path = tmp.Join("f");
  testutil::WriteFile(path, "content");
  auto [ctx, cancel] = core::WithCancel(kCtx);
  cancel();
  auto got = HashFile(ctx, path);
  ASSERT_FALSE(got);
  EXPECT_TRUE(core::Is(got.error(), core::ErrCancelled));
}

}  // namespace
}  // namespace lumbra::contenthash
