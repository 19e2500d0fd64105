#include "collect/links.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testutil/testutil.h"

namespace lumbra::collect {
namespace {

TEST(IsWebLinkTest, Texts) {
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"https://example.com/a?b=1", true},
      {"  http://example.com \n", true},
      {"HTTPS://Example.com", true},
      {"ftp://example.com/", false},
      {"https://", false},
      {"https:///path", false},
      {"https://example.com/a b", false},
      {"see https://example.com", false},
      {"example.com", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebLink(c.text), c.want) << c.text;
}

TEST(SafeNameTest, Names) {
  EXPECT_EQ(SafeName("a/b:c"), "a-b-c");
  EXPECT_EQ(SafeName("   "), "Untitled");
  EXPECT_EQ(SafeName(std::string(60, 'x')), std::string(45, 'x'));
  // Characters, not bytes: 50 two-byte letters keep 45 whole ones.
  std::string accents;
  for (int i = 0; i < 50; ++i) accents += "é";
  EXPECT_EQ(SafeName(accents).size(), 90u);
}

TEST(RemoveTempTest, OnlyOurFoldersDirectlyInTheTemporaryFolder) {
  testutil::TempDir tmp;
  testutil::ScopedEnv env("TMPDIR", tmp.Path());
  EXPECT_EQ(TempDir(), tmp.Path());
  std::string ours = tmp.Join("kov-drop-123/a.png");
  std::string deeper = tmp.Join("x/kov-drop-9/a.png");
  std::string other = tmp.Join("keep-1/a.png");
  for (const auto& p : {ours, deeper, other}) testutil::WriteFile(p, "x");

  RemoveTemp(ours);
  RemoveTemp(deeper);
  RemoveTemp(other);
  RemoveTemp(tmp.Join("kov-drop-404/none.png"));  // nothing there: no fault
  EXPECT_FALSE(std::filesystem::exists(tmp.Join("kov-drop-123")));
  EXPECT_TRUE(std::filesystem::exists(deeper));
  EXPECT_TRUE(std::filesystem::exists(other));
  // A path that climbs out of our folder does not name it.
  testutil::WriteFile(tmp.Join("kov-drop-5/a.png"), "x");
  RemoveTemp(tmp.Join("kov-drop-5/../keep-1/a.png"));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(tmp.Join("kov-drop-5/a.png")));
}

TEST(LinkHashTest, OneKeyPerCleanedLink) {
  std::string h = LinkHash("https://example.com/a");
  EXPECT_EQ(h.rfind("sha256:", 0), 0u);
  EXPECT_EQ(h.size(), 71u);
  EXPECT_EQ(LinkHash("  HTTPS://example.com/a#top "), h);
  EXPECT_NE(LinkHash("https://example.com/b"), h);
  EXPECT_EQ(CleanLink("HTTPS://example.com/a?x=1#f"), "https://example.com/a?x=1");
}

}  // namespace
}  // namespace lumbra::collect
