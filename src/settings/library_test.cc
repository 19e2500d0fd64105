#include "settings/library.h"

#include <gtest/gtest.h>

#include "core/format.h"

namespace lumbra::settings {
namespace {

core::Time At(int64_t ms) { return core::FromUnixMilli(ms); }

std::vector<std::string> Paths(const Library& l) {
  std::vector<std::string> out;
  for (const auto& r : l.Recent) out.push_back(r.Path);
  return out;
}

TEST(LibraryRecentTest, TouchAndForget) {
  Library l;
  l.Touch("a", "A", "/lib/a", At(1));
  l.Touch("b", "B", "/lib/b", At(2));
  l.Touch("a", "A renamed", "/lib/a", At(3));
  ASSERT_EQ(Paths(l), (std::vector<std::string>{"/lib/a", "/lib/b"}));
  EXPECT_EQ(l.Recent[0].Name, "A renamed");
  EXPECT_EQ(l.Recent[0].OpenedAt, At(3));

  // The same id under a new path replaces the old entry.
  l.Touch("b", "B", "/moved/b", At(4));
  EXPECT_EQ(Paths(l), (std::vector<std::string>{"/moved/b", "/lib/a"}));

  // An empty id matches by path only: it leaves other id-less entries alone.
  l.Touch("", "X", "/x", At(5));
  l.Touch("", "Y", "/y", At(6));
  l.Touch("", "X again", "/x", At(7));
  EXPECT_EQ(Paths(l), (std::vector<std::string>{"/x", "/y", "/moved/b", "/lib/a"}));

  // An 11th distinct library pushes the oldest out.
  Library full;
  for (int i = 0; i < 11; ++i) {
    full.Touch(core::Sprintf("id%d", i), "n", core::Sprintf("/lib/%d", i), At(i));
  }
  ASSERT_EQ(full.Recent.size(), kMaxRecent);
  EXPECT_EQ(full.Recent.front().Path, "/lib/10");
  EXPECT_EQ(full.Recent.back().Path, "/lib/1");

  // Arguments that point into the list itself stay valid.
  full.Touch(full.Recent[3].ID, full.Recent[3].Name, full.Recent[3].Path, At(99));
  EXPECT_EQ(full.Recent.front().Path, "/lib/7");
  EXPECT_EQ(full.Recent.size(), kMaxRecent);

  Library forget;
  forget.Current = "/lib/a";
  forget.Touch("a", "A", "/lib/a", At(1));
  forget.Touch("b", "B", "/lib/b", At(2));
  forget.Forget("/lib/b");
  EXPECT_EQ(forget.Current, "/lib/a");
  forget.Forget(forget.Recent[0].Path);
  EXPECT_EQ(forget.Current, "");
  EXPECT_TRUE(forget.Recent.empty());
}

TEST(LibraryTrustTest, SetMoveAndRead) {
  Library l;
  l.SetTrust("a", "/lib/a", false, At(1));
  l.SetTrust("a", "/lib/a", true, At(2));
  ASSERT_EQ(l.Trust.size(), 1u);
  EXPECT_TRUE(l.Trust[0].Trusted);
  EXPECT_EQ(l.Trust[0].At, At(2));

  EXPECT_EQ(l.TrustOf("a", "/lib/a"), std::make_pair(true, true));
  EXPECT_EQ(l.TrustOf("a", "/elsewhere"), std::make_pair(false, false));
  EXPECT_EQ(l.TrustOf("b", "/lib/a"), std::make_pair(false, false));

  l.SetTrust("b", "/lib/b", false, At(3));
  l.MoveTrust("a", "/lib/a", "/new/a");
  EXPECT_EQ(l.TrustOf("a", "/new/a"), std::make_pair(true, true));
  EXPECT_EQ(l.Trust[0].ID, "b");  // order unchanged

  Library many;
  for (int i = 0; i < 201; ++i) {
    many.SetTrust(core::Sprintf("id%d", i), "/p", true, At(i));
  }
  ASSERT_EQ(many.Trust.size(), kMaxTrust);
  EXPECT_EQ(many.Trust.front().ID, "id200");
  EXPECT_EQ(many.Trust.back().ID, "id1");
}

TEST(LibraryMirrorTest, SetAndRead) {
  Library l;
  l.SetMirror("a", LibraryMirror{.Library = "a", .Path = "/m/a", .KeepDropped = true});
  l.SetMirror("b", LibraryMirror{.Library = "b", .Path = "/m/b", .KeepDropped = false});
  ASSERT_TRUE(l.MirrorOf("a").has_value());
  EXPECT_EQ(l.MirrorOf("a")->Path, "/m/a");
  EXPECT_FALSE(l.MirrorOf("c").has_value());

  // An empty mirror removes the record.
  l.SetMirror("a", LibraryMirror{});
  EXPECT_FALSE(l.MirrorOf("a").has_value());

  // A mirror for another id removes the first library's record and adds the other.
  l.SetMirror("b", LibraryMirror{.Library = "c", .Path = "/m/c", .KeepDropped = false});
  EXPECT_FALSE(l.MirrorOf("b").has_value());
  EXPECT_EQ(l.MirrorOf("c")->Path, "/m/c");

  // The record given may be an element of the list.
  l.SetMirror("c", l.Mirrors[0]);
  ASSERT_EQ(l.Mirrors.size(), 1u);
  EXPECT_EQ(l.Mirrors[0].Path, "/m/c");
}

TEST(LibraryBackupTest, RecordsAndReaders) {
  Library l;
  LibraryBackup fresh = l.BackupOf("a");
  EXPECT_EQ(fresh.Library, "a");
  EXPECT_EQ(fresh.Every, "day");
  EXPECT_EQ(fresh.Keep, 5);
  EXPECT_FALSE(fresh.On);

  l.UpdateBackup("a", [](LibraryBackup& b) {
    b.On = true;
    b.Keep = 10;
    b.Library = "";  // the id is put back
  });
  ASSERT_EQ(l.Backups.size(), 1u);
  EXPECT_EQ(l.Backups[0].Library, "a");
  EXPECT_TRUE(l.Backups[0].On);
  EXPECT_EQ(l.Backups[0].Every, "day");
  EXPECT_EQ(l.BackupOf("a").Keep, 10);

  l.UpdateBackup("b", [](LibraryBackup& b) { b.Every = "week"; });
  l.UpdateBackup("a", [](LibraryBackup& b) { b.Failures = 2; });
  ASSERT_EQ(l.Backups.size(), 2u);
  EXPECT_EQ(l.Backups[1].Library, "a");  // stored again at the end
  EXPECT_EQ(l.Backups[1].Failures, 2);
  EXPECT_TRUE(l.Backups[1].On);

  LibraryBackup week;
  week.Every = "week";
  EXPECT_EQ(week.Interval(), std::chrono::hours(24 * 7));
  week.Every = "Week";
  EXPECT_EQ(week.Interval(), std::chrono::hours(24));

  struct Keep {
    int64_t stored;
    int64_t kept;
  };
  const Keep kKeeps[] = {{3, 3}, {5, 5}, {10, 10}, {0, 5}, {4, 5}, {-1, 5}};
  for (const auto& c : kKeeps) {
    LibraryBackup b;
    b.Keep = c.stored;
    EXPECT_EQ(b.Kept(), c.kept) << c.stored;
  }
}

TEST(LibraryTest, TrashKeep) {
  struct Case {
    int64_t stored;
    int64_t keep;
  };
  const Case kCases[] = {{0, 30}, {-1, 0}, {7, 7}, {90, 90}};
  for (const auto& c : kCases) {
    Library l;
    l.TrashDays = c.stored;
    EXPECT_EQ(l.TrashKeep(), c.keep) << c.stored;
  }
}

TEST(LibraryTest, Normalisation) {
  Library l;
  l.Current = "  /lib/a ";
  l.Import = "copy";
  l.TrashDays = 14;
  for (int i = 0; i < 12; ++i) {
    l.Recent.push_back(RecentLibrary{.ID = core::Sprintf("%d", i),
                                     .Name = "n",
                                     .Path = i == 1 ? "   " : core::Sprintf(" /lib/%d", i)});
  }
  LibraryBackup no_id;
  no_id.Folder = "/b";
  LibraryBackup odd;
  odd.Library = "a";
  odd.Every = "Week";
  odd.Keep = 4;
  odd.Folder = " /backups ";
  odd.Failures = -3;
  l.Backups = {no_id, odd};

  internal::NormalizeLibrary(l);
  EXPECT_EQ(l.Current, "/lib/a");
  EXPECT_EQ(l.Import, "");
  EXPECT_EQ(l.TrashDays, 0);
  for (int64_t never : {-1, -5}) {
    Library n;
    n.TrashDays = never;
    internal::NormalizeLibrary(n);
    EXPECT_EQ(n.TrashDays, -1) << never;
    EXPECT_EQ(n.TrashKeep(), 0) << never;
  }
  ASSERT_EQ(l.Recent.size(), kMaxRecent);
  EXPECT_EQ(l.Recent[0].Path, " /lib/0");  // kept paths are not changed
  EXPECT_EQ(l.Recent[1].ID, "2");
  ASSERT_EQ(l.Backups.size(), 1u);
  EXPECT_EQ(l.Backups[0].Every, "day");
  EXPECT_EQ(l.Backups[0].Keep, 5);
  EXPECT_EQ(l.Backups[0].Folder, "/backups");
  EXPECT_EQ(l.Backups[0].Failures, 0);

  Library kept;
  kept.TrashDays = -1;
  kept.Import = "link";
  internal::NormalizeLibrary(kept);
  EXPECT_EQ(kept.TrashDays, -1);
  EXPECT_EQ(kept.Import, "link");
}

}  // namespace
}  // namespace lumbra::settings
