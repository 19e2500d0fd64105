#include "fswatch/fswatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace lumbra::fswatch {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

class WatchTest : public ::testing::Test {
 protected:
  WatchTest() : root_(fs::canonical(tmp_.Dir()).string()) {}

  std::unique_ptr<Watch> Start(Options o) {
    auto w = Watch::Start(root_, std::move(o));
    EXPECT_TRUE(w) << w.error().Message();
    return w ? std::move(*w) : nullptr;
  }
  // Changes as "<kind> <old> -> <path>" or "<kind> <path>", gathered until
  // `want` is among them, at most 10 s.
  static std::vector<std::string> Until(Watch& w, const std::string& want) {
    auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), seconds(10));
    std::vector<std::string> seen;
    while (std::find(seen.begin(), seen.end(), want) == seen.end()) {
      auto batch = w.Next(ctx);
      if (!batch) break;
      for (const auto& c : *batch) seen.push_back(Text(c));
    }
    cancel();
    return seen;
  }
  static std::string Text(const Change& c) {
    static const char* kKinds[] = {"changed", "removed", "renamed", "root"};
    std::string t = std::string(kKinds[c.What]) + " ";
    if (!c.OldPath.empty()) t += c.OldPath + " -> ";
    return t + c.Path;
  }
  std::string P(const std::string& rel) const { return root_ + "/" + rel; }

  testutil::TempDir tmp_;
  std::string root_;
};

TEST_F(WatchTest, FilesAreReportedByPathAndARenameGivesBothPaths) {
  auto w = Start({});
  testutil::WriteFile(P("a.txt"), "a");
  EXPECT_NE(Until(*w, "changed " + P("a.txt")).back(), "");
  fs::rename(P("a.txt"), P("b.txt"));
  auto seen = Until(*w, "renamed " + P("a.txt") + " -> " + P("b.txt"));
  EXPECT_EQ(seen.back(), "renamed " + P("a.txt") + " -> " + P("b.txt"));
  fs::remove(P("b.txt"));
  EXPECT_EQ(Until(*w, "removed " + P("b.txt")).back(), "removed " + P("b.txt"));
}

TEST_F(WatchTest, NewFoldersAreWatchedAndWhatTheyAlreadyHoldIsReported) {
  Options o;
  o.Recursive = true;
  auto w = Start(o);
  // A whole tree moved in at once: its files were there before any watch.
  fs::create_directories(root_ + ".in/deep/er");
  testutil::WriteFile(root_ + ".in/deep/er/old.txt", "x");
  fs::rename(root_ + ".in", P("new"));
  auto seen = Until(*w, "changed " + P("new/deep/er/old.txt"));
  EXPECT_EQ(seen.back(), "changed " + P("new/deep/er/old.txt"));
  // And the new folders are watched from then on.
  testutil::WriteFile(P("new/deep/er/later.txt"), "y");
  EXPECT_EQ(Until(*w, "changed " + P("new/deep/er/later.txt")).back(),
            "changed " + P("new/deep/er/later.txt"));
  EXPECT_EQ(w->Folders(), 4u);
}

TEST_F(WatchTest, HintsOnlyReportsTheFoldersThatChanged) {
  fs::create_directories(P("a/b"));
  Options o;
  o.Recursive = true;
  o.HintsOnly = true;
  auto w = Start(o);
  testutil::WriteFile(P("a/b/x.txt"), "x");
  EXPECT_EQ(Until(*w, "changed " + P("a/b")).back(), "changed " + P("a/b"));
  testutil::WriteFile(P("top.txt"), "x");
  EXPECT_EQ(Until(*w, "changed " + root_).back(), "changed " + root_);
}

TEST_F(WatchTest, SkippedFoldersAreNeitherWatchedNorEntered) {
  fs::create_directories(P("skip.me"));
  Options o;
  o.Recursive = true;
  o.Skip = [](std::string_view name) { return name.ends_with(".me"); };
  auto w = Start(o);
  EXPECT_EQ(w->Folders(), 1u);
  testutil::WriteFile(P("skip.me/in.txt"), "x");
  testutil::WriteFile(P("seen.txt"), "x");
  auto seen = Until(*w, "changed " + P("seen.txt"));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "changed " + P("skip.me/in.txt")), 0);
}

TEST_F(WatchTest, RemovingTheRootEndsTheWatchAfterItsLastChanges) {
  fs::create_directories(P("sub"));
  auto w = Watch::Start(P("sub"), {});
  ASSERT_TRUE(w);
  testutil::WriteFile(P("sub/f.txt"), "x");
  fs::remove_all(P("sub"));
  auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), seconds(10));
  std::vector<std::string> seen;
  while (auto batch = (*w)->Next(ctx)) {
    for (const auto& c : *batch) seen.push_back(Text(c));
  }
  EXPECT_FALSE(ctx.Done()) << "the watch did not end by itself";
  EXPECT_NE(std::find(seen.begin(), seen.end(), "removed " + P("sub/f.txt")), seen.end());
}

TEST_F(WatchTest, ABatchPastItsLimitIsTheRootAlone) {
  Options o;
  o.MaxEntries = 3;
  o.Debounce = std::chrono::milliseconds(300);
  auto w = Start(o);
  for (int i = 0; i < 10; ++i) testutil::WriteFile(P(std::to_string(i)), "x");
  auto seen = Until(*w, "root " + root_);
  EXPECT_EQ(seen.back(), "root " + root_);
}

TEST_F(WatchTest, StartFailsForWhatIsNoFolderAndNextEndsWithItsContext) {
  testutil::WriteFile(P("file"), "x");
  struct Case {
    std::string path;
    const core::Error* want;
  } cases[] = {{P("none"), &core::ErrNotFound}, {P("file"), &core::ErrInvalidRequest}};
  for (const auto& c : cases) {
    auto w = Watch::Start(c.path, {});
    ASSERT_FALSE(w) << c.path;
    EXPECT_TRUE(core::Is(w.error(), *c.want)) << w.error().Message();
  }
  auto w = Start({});
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  cancel();
  EXPECT_FALSE(w->Next(ctx));
  auto mounts = Mounts::Open();
  ASSERT_TRUE(mounts) << mounts.error().Message();
  EXPECT_FALSE((*mounts)->Next(ctx));
}

}  // namespace
}  // namespace lumbra::fswatch
