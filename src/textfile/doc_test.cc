#include "textfile/doc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/utf8.h"
#include "testutil/testutil.h"

namespace lumbra::textfile {
namespace {

namespace fs = std::filesystem;

class DocTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  testutil::TempDir tmp_;
  const fs::path dir_ = tmp_.Dir();
};

std::string Repeat(std::string_view unit, size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (size_t i = 0; i < n; ++i) out.append(unit);
  return out;
}

TEST_F(DocTest, SmallFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    Encoding enc;
    std::string hash;
  };
  const Case kCases[] = {
      {"empty", "", "", Encoding::kUTF8,
       "sha256:"
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"utf8", "hello\n", "hello\n", Encoding::kUTF8,
       "sha256:"
       "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03"},
      {"gb18030", "\xd6\xd0\xce\xc4\xa3\xac\xc4\xe3\xba\xc3",
       "\u4e2d\u6587\uff0c\u4f60\u597d", Encoding::kGB18030, ""},
      {"utf16le", std::string("\xff\xfeh\0i\0", 6), "hi", Encoding::kUTF16LE,
       ""},
  };
  for (const auto& c : kCases) {
    auto doc = ReadDoc(Write(c.name, c.bytes));
    ASSERT_TRUE(doc.has_value()) << c.name << ": " << doc.error().Message();
    EXPECT_EQ(doc->Text, c.text) << c.name;
    EXPECT_EQ(doc->Encoding, c.enc) << c.name;
    EXPECT_FALSE(doc->Cut) << c.name;
    // The hash is of the file's bytes, whatever their encoding.
    ASSERT_EQ(doc->Hash.size(), 7u + 64u) << c.name;
    EXPECT_TRUE(doc->Hash.starts_with("sha256:")) << c.name;
    if (!c.hash.empty()) {
      EXPECT_EQ(doc->Hash, c.hash) << c.name;
    }
  }
}

// Files of exactly the limit are read whole; one byte more and only the
// limit is read, without a hash.
TEST_F(DocTest, SizeLimit) {
  struct Case {
    size_t size;
    bool cut;
  };
  const Case kCases[] = {{kMaxDocBytes - 1, false},
                         {kMaxDocBytes, false},
                         {kMaxDocBytes + 1, true},
                         {3 * kMaxDocBytes, true}};
  for (const auto& c : kCases) {
    std::string bytes(c.size, 'x');
    auto doc = ReadDoc(Write("f" + std::to_string(c.size), bytes));
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->Cut, c.cut) << c.size;
    EXPECT_EQ(doc->Text.size(), std::min(c.size, kMaxDocBytes)) << c.size;
    EXPECT_EQ(doc->Hash.empty(), c.cut) << c.size;
    EXPECT_EQ(doc->Encoding, Encoding::kUTF8) << c.size;
  }
}

// Large files cut inside a character lose that character, not their encoding.
TEST_F(DocTest, CutInsideCharacter) {
  const std::string kHanUTF8 = "\u4e2d";            // 3 bytes
  const std::string kHanGB = "\xd6\xd0\xce\xc4";    // 中文, 2 bytes each
  const std::string kSmileLE = "\x3d\xd8\x00\xde";  // U+1F600 in UTF-16 LE
  struct Case {
    const char* name;
    std::string bytes;
    Encoding enc;
    std::string text;  // the expected text
  };
  // 1 MiB is 1 mod 3, so the UTF-8 file is cut after the first byte of a
  // character. The GB18030 file starts with one ASCII byte so that its last
  // read byte begins a character. In the UTF-16 file the BOM and 524286 units
  // of "a" leave room for the first half of a surrogate pair only.
  const Case kCases[] = {
      {"utf8", Repeat(kHanUTF8, 2 * kMaxDocBytes / 3), Encoding::kUTF8,
       Repeat(kHanUTF8, kMaxDocBytes / 3)},
      {"gb18030", "x" + Repeat(kHanGB, kMaxDocBytes / 2), Encoding::kGB18030,
       "x" + Repeat("\u4e2d\u6587", (kMaxDocBytes - 4) / 4) + "\u4e2d"},
      {"utf16le",
       "\xff\xfe" + Repeat(std::string("a\0", 2), kMaxDocBytes / 2 - 2) +
           Repeat(kSmileLE, 10),
       Encoding::kUTF16LE, Repeat("a", kMaxDocBytes / 2 - 2)},
  };
  for (const auto& c : kCases) {
    ASSERT_GT(c.bytes.size(), kMaxDocBytes) << c.name;
    auto doc = ReadDoc(Write(c.name, c.bytes));
    ASSERT_TRUE(doc.has_value()) << c.name;
    EXPECT_TRUE(doc->Cut) << c.name;
    EXPECT_TRUE(doc->Hash.empty()) << c.name;
    EXPECT_EQ(doc->Encoding, c.enc) << c.name;
    EXPECT_TRUE(core::ValidUTF8(doc->Text)) << c.name;
    EXPECT_EQ(doc->Text.size(), c.text.size()) << c.name;
    EXPECT_TRUE(doc->Text == c.text) << c.name;
  }
}

TEST_F(DocTest, Errors) {
  auto missing = ReadDoc((dir_ / "missing.txt").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
  EXPECT_NE(missing.error().Message().find("missing.txt"), std::string::npos);

  // A folder opens but cannot be read.
  auto folder = ReadDoc(dir_.string());
  ASSERT_FALSE(folder.has_value());
  EXPECT_FALSE(core::Is(folder.error(), core::ErrNotFound));
}

// A named pipe without a writer does not block the reader.
TEST_F(DocTest, PipeDoesNotBlock) {
  std::string pipe = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto doc = ReadDoc(pipe);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->Text, "");
}

}  // namespace
}  // namespace lumbra::textfile
