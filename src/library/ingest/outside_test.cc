#include "library/ingest/outside.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "library/ingest/ingest_testing_test.h"
#include "library/ingest/pairs.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;

TEST(PlacesTest, SensitivePlacesComeFirstThenTheFullest) {
  testutil::ScopedEnv home("HOME", "/home/ann");
  std::vector<std::string> paths;
  for (int i = 0; i < 100; ++i) {
    paths.push_back("/home/ann/Pictures/p" + std::to_string(i) + ".jpg");
  }
  paths.push_back("/home/ann/.ssh/id_ed25519");
  paths.push_back("/home/ann/Pictures/p0.jpg");         // the same file again
  paths.push_back("/home/ann/Pictures/../Pictures/p1.jpg");  // and again
  paths.push_back("/srv/b/one.txt");
  paths.push_back("/srv/a/one.txt");
  paths.push_back("relative/no.txt");
  Outside out = Places(paths);
  EXPECT_EQ(out.Files, 103);
  ASSERT_EQ(out.Places.size(), 4u);
  EXPECT_EQ(out.Places[0], (Place{"/home/ann/.ssh", 1, true}));
  EXPECT_EQ(out.Places[1], (Place{"/home/ann/Pictures", 100, false}));
  EXPECT_EQ(out.Places[2], (Place{"/srv/a", 1, false}));
  EXPECT_EQ(out.Places[3], (Place{"/srv/b", 1, false}));
  EXPECT_EQ(out.Sensitive(), 1);
}

TEST(PlacesTest, SensitiveFoldersOfTheSystemAndTheHome) {
  testutil::ScopedEnv home("HOME", "/var/home/ann");
  struct Case {
    std::string dir;
    bool sensitive;
  };
  const Case kCases[] = {
      {"/etc", true},
      {"/etc/ssl/private", true},
      {"/private/var/db", true},
      {"/proc/1", true},
      {"/sys/class", true},
      {"/run/user/1000", true},
      {"/root", true},
      {"/boot/grub", true},
      {"/Library/Keychains", true},
      {"/var/lib/app", true},
      {"/etcetera", false},
      {"/srv/photos", false},
      // Removable volumes are mounted under /run/media.
      {"/run/media/ann/USB", false},
      // The home itself, its hidden folders and its private ones.
      {"/var/home/ann", true},
      {"/var/home/ann/.config/app", true},
      {"/var/home/ann/Library/Mail/V10", true},
      {"/var/home/ann/Library/Application Support/x", true},
      // Its other folders, even when the home lies under /var.
      {"/var/home/ann/Library/Caches", false},
      {"/var/home/ann/Pictures", false},
      {"/var/home/bob", true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SensitiveDir(c.dir), c.sensitive) << c.dir;
  }
}

class OutsideTest : public libtest::IngestTest {};

TEST_F(OutsideTest, PathsOfLinkedItemsMotionsAndVersions) {
  IngestOptions linked;
  linked.Storage = std::string(kLinked);
  IngestResult a = MustIn(Source("a.txt", "a"), linked);
  IngestResult managed = MustIn(Source("m.txt", "m"));
  IngestResult trashed = MustIn(Source("t.txt", "t"), linked);
  auto exec = [&](const std::string& sql, const sqlitedb::Args& args) {
    auto r = internal::Writer(L()).Exec(libtest::kIngestCtx, sql, args);
    ASSERT_TRUE(r) << r.error().Message();
  };
  exec("UPDATE items SET deleted_at = 1 WHERE id = ?",
       {sqlitedb::Value(trashed.Item.ID)});
  exec("UPDATE items SET live = '/outside/m.mov' WHERE id = ?",
       {sqlitedb::Value(managed.Item.ID)});
  exec(
      "INSERT INTO versions (id, item_id, n, storage, abs_path, file_name, "
      "ext, created_at) VALUES ('01HWVER0000000000000000001', ?, 2, "
      "'linked', ?, 'a.txt', 'txt', 1)",
      {sqlitedb::Value(managed.Item.ID), sqlitedb::Value(src_ + "/a.txt")});

  auto all = OutsidePaths(L(), libtest::kIngestCtx);
  ASSERT_TRUE(all) << all.error().Message();
  std::sort(all->begin(), all->end());
  EXPECT_EQ(*all, (std::vector<std::string>{"/outside/m.mov", src_ + "/a.txt",
                                            src_ + "/a.txt",
                                            src_ + "/t.txt"}));
  auto some = OutsidePaths(L(), libtest::kIngestCtx,
                           std::vector<std::string>{a.Item.ID});
  ASSERT_TRUE(some);
  EXPECT_EQ(*some, std::vector<std::string>{src_ + "/a.txt"});
  auto none = OutsidePaths(L(), libtest::kIngestCtx, std::vector<std::string>{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto out = OutsideOf(L(), libtest::kIngestCtx);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Files, 3);

  struct Case {
    Trust trust;
    bool linked_blocked;
  };
  for (Case c : {Case{TrustGranted, false}, Case{TrustAsk, true},
                 Case{TrustRefused, true}}) {
    L().SetTrust(c.trust);
    EXPECT_EQ(Blocked(L(), a.Item), c.linked_blocked);
    EXPECT_FALSE(Blocked(L(), managed.Item));
  }
}

TEST_F(OutsideTest, ARetryOnceTrustedQueuesWhatFailedWhileBlocked) {
  IngestOptions linked;
  linked.Storage = std::string(kLinked);
  IngestResult a = MustIn(Source("r.txt", "r"), linked);
  IngestResult gone = MustIn(Source("gone.txt", "gone"), linked);
  std::filesystem::remove(src_ + "/gone.txt");
  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx, "UPDATE items SET thumb_state = 'failed'"));
  auto items = RetryOutside(L(), libtest::kIngestCtx);
  ASSERT_TRUE(items) << items.error().Message();
  ASSERT_EQ(items->size(), 2u);
  for (const Item& it : *items) {
    EXPECT_EQ(it.ThumbState, "pending") << it.ID;
    EXPECT_EQ(it.Missing, it.ID == gone.Item.ID) << it.ID;
  }
  EXPECT_NE(a.Item.ID, gone.Item.ID);
}

}  // namespace
}  // namespace lumbra::library
