#include "datadir/sync.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/context.h"
#include "datadir/test_util.h"
#include "datadir/tree.h"

namespace lumbra::datadir {
namespace {

namespace fs = std::filesystem;

using dirtest::Put;
using dirtest::Slurp;
using dirtest::Snapshot;

class SyncTreeTest : public dirtest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    src_ = root_ / "src";
    dst_ = root_ / "dst";
    Put(src_ / "same.txt", "unchanged");
    Put(src_ / "edited.txt", "old text");
    Put(src_ / "deleted.txt", "going");
    Put(src_ / "notes/n1.md", "note");
    Put(src_ / "kov.db", "db");
    fs::create_symlink("same.txt", src_ / "link");
    // The live copy, made while the program still ran.
    auto r = CopyTree(core::Context::Background(), src_.string(), dst_.string(),
                      Skip);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    fs::remove(dst_ / "link");
  }
  static bool Skip(std::string_view rel) { return SkipData(rel, true); }

  fs::path src_, dst_;
};

TEST_F(SyncTreeTest, CatchesUpWithChangesMadeAfterTheCopy) {
  // Same size, new time: copied again. Gone from the source: removed.
  Put(src_ / "edited.txt", "new text");
  fs::last_write_time(
      src_ / "edited.txt",
      fs::last_write_time(src_ / "edited.txt") + std::chrono::seconds(5));
  fs::remove(src_ / "deleted.txt");
  Put(src_ / "notes/deep/n2.md", "new note");
  Put(dst_ / "api.json", "{}");  // skipped: stays though the source lacks it
  // Same size and time but other bytes: trusted as unchanged, left alone.
  Put(dst_ / "same.txt", "UNCHANGED");
  fs::last_write_time(dst_ / "same.txt",
                      fs::last_write_time(src_ / "same.txt"));

  auto r = SyncTree(src_.string(), dst_.string(), Skip);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  std::map<std::string, std::string> want = {
      {"api.json", "{}"},
      {"edited.txt", "new text"},
      {"notes", "/"},
      {"notes/deep", "/"},
      {"notes/deep/n2.md", "new note"},
      {"notes/n1.md", "note"},
      {"same.txt", "UNCHANGED"},
  };
  EXPECT_EQ(Snapshot(dst_), want);  // no link, no database
}

TEST_F(SyncTreeTest, ReplacesALinkInsteadOfWritingThroughIt) {
  const fs::path victim = root_ / "victim.txt";
  Put(victim, "keep me");
  fs::remove(dst_ / "edited.txt");
  fs::create_symlink(victim, dst_ / "edited.txt");
  auto r = SyncTree(src_.string(), dst_.string(), Skip);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(Slurp(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(dst_ / "edited.txt"));
  EXPECT_EQ(Slurp(dst_ / "edited.txt"), "old text");
}

TEST_F(SyncTreeTest, AFileThatCannotBeCopiedEndsTheSync) {
  Put(src_ / "edited.txt", "changed!");
  fs::remove(src_ / "deleted.txt");
  fs::remove(dst_ / "edited.txt");
  fs::create_directories(dst_ / "edited.txt/inside");
  auto r = SyncTree(src_.string(), dst_.string(), Skip);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "open " + (dst_ / "edited.txt").string() + ": Is a directory");
  // The removal pass did not run.
  EXPECT_TRUE(fs::exists(dst_ / "deleted.txt"));
}

}  // namespace
}  // namespace lumbra::datadir
