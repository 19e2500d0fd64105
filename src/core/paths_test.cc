#include "core/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testutil/testutil.h"

namespace lumbra::core {
namespace {

TEST(PathsTest, OneName) {
  struct Case {
    std::string_view name;
    bool want;
  };
  const Case kCases[] = {{"", false},     {".", false},   {"..", false},
                         {"a/b", false},  {"a\\b", false}, {"...", true},
                         {"photo.jpg", true}, {std::string_view("a\0b", 3), false}};
  for (const auto& c : kCases) EXPECT_EQ(OneName(c.name), c.want) << c.name;
}

TEST(PathsTest, WithinAndRel) {
  struct Case {
    std::string_view folder, path;
    bool within, within_or_same;
    std::string rel;
  };
  const Case kCases[] = {
      {"/lib", "/lib", false, true, ""},
      {"/lib", "/lib/a", true, true, "a"},
      {"/lib/", "/lib/a/b/../c", true, true, "a/c"},
      {"/lib", "/library/a", false, false, ""},
      {"/lib", "/lib/../etc", false, false, ""},
      {"/lib", "/other", false, false, ""},
      {"/lib", "lib/a", false, false, ""},
      {"a", "a/b", true, true, "b"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Within(c.folder, c.path), c.within) << c.folder << " " << c.path;
    EXPECT_EQ(WithinOrSame(c.folder, c.path), c.within_or_same)
        << c.folder << " " << c.path;
    auto [rel, ok] = Rel(c.folder, c.path);
    EXPECT_EQ(ok, c.within_or_same);
    EXPECT_EQ(rel, c.rel);
  }
}

TEST(PathsTest, SafeFileName) {
  struct Case {
    std::string_view name;
    char repl;
    int max;
    std::string want;
  };
  const Case kCases[] = {
      {"  ..my/pic:1  ", '-', 0, "my-pic-1"},
      {"....", '-', 0, "Library"},
      {"   ", '-', 0, "Library"},
      {"a\tb\x7f", '_', 0, "a_b_"},
      {"中文名字", '-', 2, "中文"},
      {"ab  cd", '-', 3, "ab"},  // trimmed again after the cut
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SafeFileName(c.name, c.repl, "Library", c.max), c.want) << c.name;
  }
  std::string long_name(100, 'x');
  EXPECT_EQ(SafeFileName(long_name, '-', "Library", 80), std::string(80, 'x'));
}

TEST(PathsTest, BaseDirJoin) {
  struct Case {
    std::string_view path, base, dir;
  };
  const Case kCases[] = {
      {"", ".", "."},
      {".", ".", "."},
      {"..", "..", "."},
      {"/", "/", "/"},
      {"///", "/", "/"},
      {"a", "a", "."},
      {"a/", "a", "a"},
      {"a/b", "b", "a"},
      {"a/b/", "b", "a/b"},
      {"a/b//", "b", "a/b"},
      {"/a", "a", "/"},
      {"//a", "a", "/"},
      {"/a/b", "b", "/a"},
      {"a//b", "b", "a"},
      {"a/./b", "b", "a"},
      {"a/../b", "b", "."},
      {"a/b/..", "..", "a/b"},
      {"../a", "a", ".."},
      {"/..", "..", "/"},
      {"./.hidden", ".hidden", "."},
      {"a/b.c.d", "b.c.d", "a"},
      {"中文/名字 1.jpg", "名字 1.jpg", "中文"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Base(c.path), c.base) << c.path;
    EXPECT_EQ(Dir(c.path), c.dir) << c.path;
  }

  struct JoinCase {
    std::string_view dir, name, want;
  };
  const JoinCase kJoins[] = {
      {"", "", ""},
      {"", "a", "a"},
      {"a", "", "a"},
      {"", "/", "/"},
      {"/", "", "/"},
      {"/", "a", "/a"},
      {"a", "b", "a/b"},
      {"a/", "b", "a/b"},
      {"a", "/b", "a/b"},
      {"a/", "/b/", "a/b"},
      {"/lib", "items/x.jpg", "/lib/items/x.jpg"},
      {"/lib", "../etc", "/etc"},
      {"/lib", "../../..", "/"},
      {"a", "..", "."},
      {"a", "../..", ".."},
      {".", "a", "a"},
      {"./a/./b", "./c", "a/b/c"},
  };
  for (const auto& c : kJoins) {
    EXPECT_EQ(Join(c.dir, c.name), c.want) << c.dir << " + " << c.name;
  }
}

TEST(PathsTest, ExistsWithAndWithoutFollowingLinks) {
  testutil::TempDir tmp;
  testutil::WriteFile(tmp.Join("file"), "x");
  std::filesystem::create_directory(tmp.Join("folder"));
  std::filesystem::create_symlink(tmp.Join("file"), tmp.Join("to-file"));
  std::filesystem::create_symlink(tmp.Join("missing"), tmp.Join("dangling"));
  struct Case {
    std::string path;
    bool exists, following;
  };
  const Case kCases[] = {
      {tmp.Join("file"), true, true},
      {tmp.Join("folder"), true, true},
      {tmp.Join("folder/"), true, true},
      {tmp.Join("to-file"), true, true},
      {tmp.Join("dangling"), true, false},  // the link itself is there
      {tmp.Join("missing"), false, false},
      {tmp.Join("file/"), false, false},  // a file is no folder
      {tmp.Join("missing/file"), false, false},
      {"", false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Exists(c.path), c.exists) << c.path;
    EXPECT_EQ(ExistsFollowingLinks(c.path), c.following) << c.path;
  }
}

class FreeNameTest : public ::testing::Test {
 protected:
  void Touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
  std::string P(const std::string& name) { return (dir_ / name).string(); }
  testutil::TempDir tmp_;
  const std::filesystem::path dir_ = tmp_.Dir();
};

TEST_F(FreeNameTest, CountsUpPastTakenNames) {
  EXPECT_EQ(FreeName(P("Photo.jpg")), P("Photo.jpg"));
  Touch("Photo.jpg");
  Touch("Photo 2.jpg");
  EXPECT_EQ(FreeName(P("Photo.jpg")), P("Photo 3.jpg"));
  Touch("README");
  EXPECT_EQ(FreeName(P("README")), P("README 2"));
  EXPECT_EQ(FreeNameExt(P("Photo.jpg"), ".JPG"), P("Photo.jpg 2.JPG"));
  // A dangling symbolic link still takes the name.
  std::filesystem::create_symlink(dir_ / "missing", dir_ / "link.txt");
  EXPECT_EQ(FreeName(P("link.txt")), P("link 2.txt"));
}

TEST(PathsTest, IsHexColor) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case kCases[] = {{"#a1B2c3", true}, {"#abc", false}, {"a1b2c3", false},
                         {"#a1b2c3d4", false}, {"#g1b2c3", false}};
  for (const auto& c : kCases) EXPECT_EQ(IsHexColor(c.text), c.want) << c.text;
}

TEST(PathsTest, LinkHost) {
  struct Case {
    std::string_view link, want;
  };
  const Case kCases[] = {
      {" https://www.example.com:8080/a?b ", "example.com:8080"},
      {"http://user@site.org/x", "site.org"},
      {"https://wwwx.org", "wwwx.org"},
      {"just some text", ""},
      {"example.com/path", ""},
      {"mailto:a@b.c", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(LinkHost(c.link), c.want) << c.link;
}

}  // namespace
}  // namespace lumbra::core
