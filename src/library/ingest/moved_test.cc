#include "library/ingest/moved_internal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;

// The paths of a listing below root, in bucket order.
std::vector<std::string> Paths(const SizeBuckets& list,
                               const std::string& root) {
  std::vector<std::string> out;
  for (const auto& [size, paths] : list) {
    for (const std::string& p : paths) out.push_back(p.substr(root.size() + 1));
  }
  return out;
}

TEST(ListFilesTest, KeepsToItsDepthAndToRegularFiles) {
  testutil::TempDir tmp;
  std::string root = tmp.Join("r");
  for (std::string rel : {"a.txt", "s/b.txt", "s/t/c.txt", ".h/d.txt"}) {
    fs::create_directories(fs::path(root + "/" + rel).parent_path());
    testutil::WriteFile(root + "/" + rel, "four");
  }
  fs::create_directories(tmp.Join("far"));
  testutil::WriteFile(tmp.Join("far/e.txt"), "four");
  fs::create_symlink(tmp.Join("far/e.txt"), root + "/link.txt");
  fs::create_directory_symlink(tmp.Join("far"), root + "/linkdir");
  ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);

  struct Case {
    int depth;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {1, {"a.txt", "s/b.txt"}},
      {2, {"a.txt", "s/b.txt", "s/t/c.txt"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Paths(listFiles(root, c.depth), root), c.want) << c.depth;
  }
  EXPECT_TRUE(listFiles(tmp.Join("none"), 2).empty());
}

TEST(ListFilesTest, StopsAddingFilesPastItsBudget) {
  testutil::TempDir tmp;
  std::string root = tmp.Join("many");
  fs::create_directories(root + "/z");
  for (int i = 0; i < kListingFiles; ++i) {
    testutil::WriteFile(root + "/f" + std::to_string(100000 + i), "x");
  }
  testutil::WriteFile(root + "/z/late.txt", "late");
  SizeBuckets list = listFiles(root, 2);
  EXPECT_EQ(list[1].size(), static_cast<size_t>(kListingFiles));
  EXPECT_EQ(list.count(4), 0u);
}

TEST(BroadTest, FoldersTooBroadToWalk) {
  testutil::ScopedEnv home("HOME", "/home/ann");
  testutil::ScopedEnv tmp("TMPDIR", "/var/tmp/x/");
  struct Case {
    std::string dir;
    bool broad;
  };
  const Case kCases[] = {
      {"/", true},
      {"/home/ann", true},
      {"/home/ann/", true},
      {"/home/ann/Pictures", false},
      {"/home", false},
      {"/Volumes", true},
      {"/Volumes/Disk", true},
      {"/Volumes/Disk/Photos", false},
      {"/mnt", true},
      {"/mnt/disk", true},
      {"/mnt/disk/part", true},
      {"/mnt/disk/part/photos", false},
      {"/media/ann/USB", true},
      {"/media/ann/USB/DCIM", false},
      {"/run/media/ann/USB", true},
      {"/run/media/ann/USB/DCIM", false},
      {"/var/tmp/x", true},
      {"/tmp", true},
      {"/private/tmp", true},
      {"/tmp/work", false},
      {"/srv/photos", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(broad(c.dir), c.broad) << c.dir;
  }
}

TEST(MoveLooksTest, ListingsServeForTenSecondsFromWhenTheyWereTaken) {
  testutil::TempDir tmp;
  std::string root = tmp.Join("l");
  fs::create_directories(root);
  testutil::WriteFile(root + "/a", "a");
  MoveLooks looks;
  core::Time t0 = core::FromUnixMilli(1'700'000'000'000);
  auto at = [&](int secs) { return t0 + std::chrono::seconds(secs); };
  core::Time clock_now = t0;
  auto clock = [&] { return clock_now; };

  auto first = looks.listing(root, 1, at(-10), at(0), clock);
  testutil::WriteFile(root + "/b", "bb");
  // Within ten seconds, and taken after since: the same listing.
  EXPECT_EQ(looks.listing(root, 1, at(-1), at(9), clock), first);
  // A caller that saw a change later than the listing walks again.
  clock_now = at(9);
  auto second = looks.listing(root, 1, at(1), at(9), clock);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->count(2), 1u);
  // Another depth is another listing; ten seconds on, all are dropped.
  EXPECT_NE(looks.listing(root, 2, at(0), at(9), clock), second);
  clock_now = at(19);
  EXPECT_NE(looks.listing(root, 1, at(0), at(19), clock), second);
}

TEST(MoveLooksTest, WaitsWidenToSixHoursAndAFindClearsThem) {
  MoveLooks looks;
  core::Time t = core::FromUnixMilli(1'700'000'000'000);
  EXPECT_TRUE(looks.due("A", t));
  const int kMinutes[] = {30, 60, 120, 240, 360, 360};
  for (int m : kMinutes) {
    looks.missed("A", t);
    t += std::chrono::minutes(m) - std::chrono::milliseconds(1);
    EXPECT_FALSE(looks.due("A", t)) << m;
    t += std::chrono::milliseconds(1);
    EXPECT_TRUE(looks.due("A", t)) << m;
  }
  EXPECT_TRUE(looks.due("B", t));
  looks.missed("A", t);
  looks.forget("A");
  EXPECT_TRUE(looks.due("A", t));
}

}  // namespace
}  // namespace lumbra::library
