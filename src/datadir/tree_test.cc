#include "datadir/tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "core/context.h"
#include "datadir/copy_verified.h"
#include "datadir/test_util.h"

namespace lumbra::datadir {
namespace {

namespace fs = std::filesystem;

using dirtest::Put;
using dirtest::Slurp;
using dirtest::Snapshot;

class TreeTest : public dirtest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    src_ = root_ / "src";
    Put(src_ / "a.txt", "aaaa");                    // 4
    Put(src_ / "logs/lumbra.log", "0123456789");    // 10
    Put(src_ / "kov.db", "database");               // 8
    Put(src_ / "kov.db-wal", "wal");                // 3
    Put(src_ / "api-tmp/upload.bin", "123456");     // 6
    Put(src_ / "api.json", "{}");                   // 2
    Put(src_ / "big.bin", std::string(1000, 'b'));  // 1000
    fs::create_symlink("big.bin", src_ / "link-to-big");
    fs::create_symlink("/nowhere/at/all", src_ / "dangling");
    ::chmod((src_ / "a.txt").c_str(), 0600);
  }
  static bool SkipWithDB(std::string_view rel) { return SkipData(rel, true); }

  fs::path src_;
};

TEST_F(TreeTest, TreeSizeCountsRegularFilesLeavingOutSkippedOnes) {
  auto ctx = core::Context::Background();
  struct Case {
    const char* what;
    SkipFunc skip;
    int64_t want;
  };
  const Case kCases[] = {
      {"no skip", nullptr, 4 + 10 + 8 + 3 + 6 + 2 + 1000},
      {"data without the database", SkipWithDB, 4 + 10 + 1000},
      {"a whole folder", [](std::string_view rel) { return rel == "logs"; },
       4 + 8 + 3 + 6 + 2 + 1000},
  };
  for (const auto& c : kCases) {
    auto n = TreeSize(ctx, src_.string(), c.skip);
    ASSERT_TRUE(n.has_value()) << c.what << ": " << n.error().Message();
    EXPECT_EQ(*n, c.want) << c.what;
  }
  auto missing = TreeSize(ctx, (root_ / "missing").string());
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, 0);
}

TEST_F(TreeTest, ACancelledContextEndsCountAndCopy) {
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  cancel();
  auto n = TreeSize(ctx, src_.string());
  ASSERT_FALSE(n.has_value());
  EXPECT_TRUE(core::Is(n.error(), core::ErrCancelled));
  auto r = CopyTree(ctx, src_.string(), (root_ / "dst").string(), nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(core::Is(r.error(), core::ErrCancelled));
}

TEST_F(TreeTest, CopyTreeCopiesFilesAndLinksAndReportsProgress) {
  auto ctx = core::Context::Background();
  const fs::path dst = root_ / "new/place";
  std::vector<std::pair<int64_t, int64_t>> calls;
  auto r = CopyTree(ctx, src_.string(), dst.string(), SkipWithDB,
                    [&](int64_t done, int64_t total) {
                      calls.push_back({done, total});
                    });
  ASSERT_TRUE(r.has_value()) << r.error().Message();

  auto got = Snapshot(dst);
  std::map<std::string, std::string> want = {
      {"a.txt", "aaaa"},
      {"big.bin", std::string(1000, 'b')},
      {"dangling", "-> /nowhere/at/all"},
      {"link-to-big", "-> big.bin"},
      {"logs", "/"},
      {"logs/lumbra.log", "0123456789"},
  };
  EXPECT_EQ(got, want);
  EXPECT_TRUE(fs::is_symlink(dst / "link-to-big"));

  struct stat s, d;
  ASSERT_EQ(::stat((src_ / "a.txt").c_str(), &s), 0);
  ASSERT_EQ(::stat((dst / "a.txt").c_str(), &d), 0);
  EXPECT_EQ(d.st_mode & 0777, 0600u);
  EXPECT_EQ(d.st_mtim.tv_sec, s.st_mtim.tv_sec);
  EXPECT_EQ(d.st_mtim.tv_nsec, s.st_mtim.tv_nsec);

  // One call per file, in name order, the last one complete.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], (std::pair<int64_t, int64_t>{4, 1014}));
  EXPECT_EQ(calls[1], (std::pair<int64_t, int64_t>{1004, 1014}));
  EXPECT_EQ(calls[2], (std::pair<int64_t, int64_t>{1014, 1014}));
}

TEST_F(TreeTest, CopyTreeStopsAtTheFirstFailure) {
  auto ctx = core::Context::Background();
  const fs::path dst = root_ / "dst";
  fs::create_directories(dst);
  fs::create_symlink("elsewhere", dst / "dangling");  // in the way of the link
  auto r = CopyTree(ctx, src_.string(), dst.string(), SkipWithDB);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "symlink /nowhere/at/all " +
                                     (dst / "dangling").string() +
                                     ": File exists");
  EXPECT_FALSE(fs::exists(dst / "link-to-big"));  // later entries untouched
}

TEST_F(TreeTest, CopyTreePassesOverEntriesThatVanishWhileItRuns) {
  // The program goes on writing while the copy runs: after the first file is
  // copied, a rotated log, a temporary file's folder and a link go away.
  Put(src_ / "logs/lumbra.log.1", "old lines");
  Put(src_ / "tmp/.settings.json.1.tmp", "{}");
  fs::create_symlink("a.txt", src_ / "link-to-a");
  auto ctx = core::Context::Background();
  const fs::path dst = root_ / "dst";
  bool spoiled = false;
  auto r = CopyTree(ctx, src_.string(), dst.string(), SkipWithDB,
                    [&](int64_t, int64_t) {
                      if (spoiled) return;
                      spoiled = true;
                      fs::remove(src_ / "big.bin");
                      fs::remove(src_ / "link-to-a");
                      fs::remove(src_ / "logs/lumbra.log.1");
                      fs::remove_all(src_ / "tmp");
                    });
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  std::map<std::string, std::string> want = {
      {"a.txt", "aaaa"},
      {"dangling", "-> /nowhere/at/all"},
      {"link-to-big", "-> big.bin"},
      {"logs", "/"},
      {"logs/lumbra.log", "0123456789"},
  };
  EXPECT_EQ(Snapshot(dst), want);

  // A source that is not there at all still fails.
  auto gone = CopyTree(ctx, (root_ / "none").string(),
                       (root_ / "dst2").string(), SkipWithDB);
  EXPECT_FALSE(gone.has_value());
}

TEST_F(TreeTest, CopyVerifiedNeverWritesThroughALink) {
  const fs::path victim = root_ / "victim.txt";
  Put(victim, "keep me");
  fs::create_symlink(victim, root_ / "target");
  auto n = CopyVerified((src_ / "a.txt").string(), (root_ / "target").string());
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(Slurp(victim), "keep me");

  auto ok =
      CopyVerified((src_ / "big.bin").string(), (root_ / "copy.bin").string());
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(*ok, 1000);
  EXPECT_EQ(Slurp(root_ / "copy.bin"), std::string(1000, 'b'));

  auto missing = CopyVerified((src_ / "none").string(), (root_ / "x").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
  EXPECT_FALSE(fs::exists(root_ / "x"));
}

}  // namespace
}  // namespace lumbra::datadir
