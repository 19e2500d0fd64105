#include "linkwatch/roots.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/format.h"

namespace lumbra::linkwatch {
namespace {

const Broad kBroad{.Home = "/home/u", .Temp = "/var/tmp/u", .Volumes = "/media/u"};

TEST(BroadTest, TopsHomeTemporaryFoldersAndDisksNeverMerge) {
  struct Case {
    std::string folder;
    bool broad;
  } cases[] = {
      {"/", true},          {"/usr", true},           {"/home/u", true},
      {"/home/u/Library", true}, {"/tmp", true},      {"/var/tmp/u", true},
      {"/media/u", true},   {"/media/u/DISK", true},  {"/home/u/Pictures", false},
      {"/media/u/DISK/x", false}, {"/var/tmp", false}, {"/home/u/Library/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kBroad(c.folder), c.broad) << c.folder;
}

TEST(RootsOfTest, SiblingsMergeUpToABroadFolderOrOneHoldingTheLibrary) {
  struct Case {
    std::string name;
    std::map<std::string, int> counts;
    std::string library;
    std::vector<std::string> roots;
  } cases[] = {
      {"siblings merge into their parent, a lone folder stays",
       {{"/home/u/Pictures/a", 3}, {"/home/u/Pictures/b", 1}, {"/home/u/Documents", 1}},
       "",
       {"/home/u/Documents", "/home/u/Pictures"}},
      {"the home folder is never a root",
       {{"/home/u/Pictures", 1}, {"/home/u/Documents", 1}, {"/home/u/Music", 4}},
       "",
       {"/home/u/Documents", "/home/u/Music", "/home/u/Pictures"}},
      {"a folder that holds the library keeps its children apart",
       {{"/home/u/Work/x", 1}, {"/home/u/Work/y", 1}},
       "/home/u/Work/Refs.lumbralib",
       {"/home/u/Work/x", "/home/u/Work/y"}},
      {"merging goes on level by level",
       {{"/srv/t/a/1", 1}, {"/srv/t/a/2", 1}, {"/srv/t/b/1", 1}, {"/srv/t/b/2", 1}},
       "",
       {"/srv/t"}},
      {"folders inside a kept one join it, whatever sorts between them",
       {{"/srv/t/a", 1}, {"/srv/t/a/b", 2}, {"/srv/t/a-b", 1}},
       "/srv/t/Lib.lumbralib",
       {"/srv/t/a", "/srv/t/a-b"}},
      {"the top of a disk is never a merged root",
       {{"/media/u/D1/x", 1}, {"/media/u/D1/y", 1}, {"/media/u/D2/z", 1}},
       "",
       {"/media/u/D1/x", "/media/u/D1/y", "/media/u/D2/z"}},
      {"no folder, no root", {}, "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RootsOf(c.counts, c.library, 256, kBroad), c.roots) << c.name;
  }
}

TEST(RootsOfTest, PastTheLimitTheFoldersWithMostFilesAreKept) {
  // 300 folders in 300 parents: nothing merges. Folder i holds i+1 files,
  // and the last ten tie with the ten before them.
  std::map<std::string, int> counts;
  for (int i = 0; i < 300; ++i) {
    counts[core::Sprintf("/data/p%03d/in", i)] = std::min(i, 289) + 1;
  }
  auto roots = RootsOf(counts, "", 256, kBroad);
  ASSERT_EQ(roots.size(), 256u);
  EXPECT_EQ(roots.front(), "/data/p044/in");
  EXPECT_EQ(roots.back(), "/data/p299/in");
  EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end()));
}

}  // namespace
}  // namespace lumbra::linkwatch
