#include "library/catalogue/access.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "library/catalogue/access_internal.h"
#include "library/catalogue/lock_fixture_test.h"
#include "library/ingest/ingest.h"
#include "library/ingest/merge.h"
#include "library/ingest/merge_internal.h"
#include "library/upkeep/trash.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using Ids = std::vector<std::string>;

class AccessTest : public fixture::LockTest {
 protected:
  void SetUp() override {
    write_sidecars_ = false;
    LockTest::SetUp();
  }
  // An item put into the folders.
  void item(const std::string& id, const Ids& folders) {
    insert(plain(id));
    for (const auto& f : folders)
      ASSERT_TRUE(AddToFolder(*lib_, kCtx, f, {id}));
  }
  Access access() {
    auto a = LockAccess(*lib_, kCtx);
    EXPECT_TRUE(a) << a.error().Message();
    return a ? *a : Access();
  }
};

TEST_F(AccessTest, WithoutPasswordsNothingIsLocked) {
  std::string f = folder("A");
  item("I1", {f});
  Access a = access();
  EXPECT_FALSE(a.Any());
  EXPECT_FALSE(a.FolderLocked(f));
  EXPECT_FALSE(a.ItemHidden("I1"));
  EXPECT_TRUE(a.HiddenItems().empty());
  EXPECT_TRUE(a.LockedFolders().empty());
  Ids given{"I9", "I1", "I1"};
  EXPECT_EQ(a.FilterItems(given), given);
}

// Locked serves the user's views, hidden the agents': an unlocked folder
// stays hidden from agents unless its flag lets them in.
TEST_F(AccessTest, UnlockedFoldersStayHiddenFromAgentsUnlessAllowed) {
  std::string f = folder("A");
  std::string sub = folder("A1", f);
  std::string free = folder("B");
  item("I1", {sub});
  item("I2", {free});
  lock(f);

  struct Step {
    const char* name;
    std::function<void()> act;
    bool locked, hidden;
  };
  const Step kSteps[] = {
      {"locked", [] {}, true, true},
      {"unlocked, agents kept out", [&] { OpenFolderLock(*lib_, f); }, false,
       true},
      {"agents let in",
       [&] { ASSERT_TRUE(SetFolderLockAgent(*lib_, kCtx, f, true)); }, false,
       false},
      {"locked again", [&] { LockFolder(*lib_, f); }, true, true},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.name);
    s.act();
    Access a = access();
    EXPECT_TRUE(a.Any());
    EXPECT_TRUE(a.HasLock(f));
    EXPECT_FALSE(a.HasLock(sub));
    EXPECT_TRUE(a.UnderLock(sub));
    EXPECT_TRUE(a.ItemUnderLock("I1"));
    for (const auto& id : {f, sub}) {
      EXPECT_EQ(a.FolderLocked(id), s.locked) << id;
      EXPECT_EQ(a.FolderHidden(id), s.hidden) << id;
    }
    EXPECT_EQ(a.ItemLocked("I1"), s.locked);
    EXPECT_EQ(a.ItemHidden("I1"), s.hidden);
    EXPECT_FALSE(a.FolderHidden(free));
    EXPECT_FALSE(a.ItemHidden("I2"));
    EXPECT_EQ(a.FilterItems({"I2", "I1"}),
              s.hidden ? Ids{"I2"} : (Ids{"I2", "I1"}));
    EXPECT_EQ(a.HiddenItems(), s.hidden ? Ids{"I1"} : Ids{});
    Ids both{f, sub};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(a.HiddenFolders(), s.hidden ? both : Ids{});
    EXPECT_EQ(a.LockedFolders(), s.locked ? both : Ids{});
  }
}

TEST_F(AccessTest, NestedPasswordsEachNeedTheirUnlock) {
  std::string outer = folder("Outer");
  std::string inner = folder("Inner", outer);
  std::string beside = folder("Beside", outer);
  item("I1", {inner});
  item("I2", {beside});
  item("I3", {beside, inner});
  lock(outer);
  lock(inner);

  OpenFolderLock(*lib_, outer);
  Access a = access();
  EXPECT_TRUE(a.Unlocked(outer));
  EXPECT_FALSE(a.FolderLocked(outer));
  EXPECT_FALSE(a.FolderLocked(beside));
  EXPECT_TRUE(a.FolderLocked(inner));
  EXPECT_EQ(a.FolderLocks(inner), Ids{inner});
  EXPECT_TRUE(a.Covers(outer, inner));
  EXPECT_TRUE(a.Covers(inner, inner));
  EXPECT_FALSE(a.Covers(inner, beside));
  EXPECT_FALSE(a.ItemLocked("I2"));
  for (const char* id : {"I1", "I3"}) {
    EXPECT_TRUE(a.ItemLocked(id)) << id;
    EXPECT_EQ(a.ItemLocks(id), Ids{inner}) << id;
  }

  // Unlocking the inner folder while the outer one is locked opens nothing.
  LockFolder(*lib_, outer);
  OpenFolderLock(*lib_, inner);
  a = access();
  EXPECT_TRUE(a.FolderLocked(inner));
  EXPECT_EQ(a.FolderLocks(inner), Ids{outer});
  EXPECT_EQ(a.ItemLocks("I1"), Ids{outer});
}

TEST_F(AccessTest, OneLockedFolderLocksAnItemInSeveral) {
  std::string open = folder("Open");
  std::string closed = folder("Closed");
  item("I1", {open, closed});
  lock(open);
  lock(closed);
  OpenFolderLock(*lib_, open);
  Access a = access();
  EXPECT_TRUE(a.ItemLocked("I1"));
  EXPECT_EQ(a.ItemLocks("I1"), Ids{closed});
}

TEST_F(AccessTest, TrashedItemsInLockedFoldersStayCovered) {
  std::string f = folder("A");
  item("I1", {f});
  lock(f);
  ASSERT_TRUE(Trash(*lib_, kCtx, {"I1"}));
  Access a = access();
  EXPECT_TRUE(a.ItemUnderLock("I1"));
  EXPECT_TRUE(a.ItemLocked("I1"));
  EXPECT_TRUE(a.ItemHidden("I1"));
}

// An Access is a snapshot: unlocking later leaves it as it was, Refreshed
// sees the unlock, and a new password is seen by the next Access.
TEST_F(AccessTest, SnapshotsAndFreshIndexes) {
  std::string f = folder("A");
  std::string g = folder("B");
  item("I1", {f});
  item("I2", {g});
  lock(f);
  Access before = access();
  OpenFolderLock(*lib_, f);
  EXPECT_TRUE(before.FolderLocked(f));
  EXPECT_TRUE(before.ItemLocked("I1"));
  Access fresh = Refreshed(*lib_, before);
  EXPECT_FALSE(fresh.FolderLocked(f));
  EXPECT_FALSE(fresh.ItemLocked("I1"));
  EXPECT_EQ(fresh.index(), before.index());

  // The cached index is shared until the listing generation moves.
  EXPECT_EQ(access().index(), before.index());
  ASSERT_TRUE(SetFolderPassword(*lib_, kCtx, g, "a password", ""));
  Access after = access();
  EXPECT_NE(after.index(), before.index());
  EXPECT_TRUE(after.HasLock(g));
  EXPECT_TRUE(after.ItemLocked("I2"));
  ASSERT_TRUE(RemoveFolderPassword(*lib_, kCtx, g));
  ASSERT_TRUE(RemoveFolderPassword(*lib_, kCtx, f));
  EXPECT_FALSE(access().Any());
}

// A merge reaches an item only as far as the asker may see it.
TEST_F(AccessTest, MergesRespectLocksAndAgentFlags) {
  std::string f = folder("Private");
  std::string hidden = folder("Hidden");
  std::string plain_folder = folder("Plain");
  item("I1", {f});
  lock(f);
  lock(hidden);
  OpenFolderLock(*lib_, f);
  OpenFolderLock(*lib_, hidden);

  IngestOptions opts;
  opts.Folders = {plain_folder};
  auto agent = MergeInto(*lib_, kCtx, "I1", true, opts);
  ASSERT_TRUE(agent) << agent.error().Message();
  EXPECT_EQ(mergeReportJSON(*agent).dump(), R"({"locked":true})");

  // The user merges; an agent's merge into a visible item skips the folders
  // hidden from it.
  auto user = MergeInto(*lib_, kCtx, "I1", false, opts);
  ASSERT_TRUE(user) << user.error().Message();
  EXPECT_FALSE(user->Locked);
  EXPECT_EQ(user->Folders, Ids{plain_folder});

  ASSERT_TRUE(SetFolderLockAgent(*lib_, kCtx, f, true));
  opts.Folders = {hidden};
  agent = MergeInto(*lib_, kCtx, "I1", true, opts);
  ASSERT_TRUE(agent) << agent.error().Message();
  EXPECT_FALSE(agent->Locked);
  EXPECT_TRUE(agent->Folders.empty());

  LockFolder(*lib_, f);
  auto locked = MergeInto(*lib_, kCtx, "I1", false, opts);
  ASSERT_TRUE(locked);
  EXPECT_TRUE(locked->Locked);
}

}  // namespace
}  // namespace lumbra::library
