#include "library/derived/agent_views.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "library/catalogue/access.h"
#include "library/catalogue/folder_locks.h"
#include "library/catalogue/folders.h"
#include "library/catalogue/listing.h"
#include "library/catalogue/lock_fixture_test.h"
#include "library/catalogue/query.h"
#include "library/catalogue/tag_groups.h"
#include "library/catalogue/tags.h"
#include "library/fts.h"
#include "search/runes.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
namespace sqlitedb = store::sqlitedb;

constexpr char kOpen[] = "01HWXYZ000000000000000000A";    // in the locked one
constexpr char kPublic[] = "01HWXYZ000000000000000000B";  // in no folder

std::vector<std::string> IDs(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& it : items) out.push_back(it.ID);
  return out;
}

std::vector<std::string> HitIDs(const std::vector<SearchHit>& hits) {
  std::vector<std::string> out;
  for (const SearchHit& h : hits) out.push_back(h.Item.ID);
  return out;
}

// A folder "Private" with a password, unlocked, its agents flag off, holding
// one item; a second item in no folder.
class AgentViewsTest : public fixture::LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    private_ = folder("Private");
    for (const char* id : {kOpen, kPublic}) insert(plain(id));
    ASSERT_TRUE(AddToFolder(*lib_, kCtx, private_, {kOpen}));
  }

  // Puts the password on the private folder and unlocks it.
  void lockPrivate() {
    lock(private_);
    OpenFolderLock(*lib_, private_);
  }

  void letAgentsIn(bool allowed) {
    auto r = SetFolderLockAgent(*lib_, kCtx, private_, allowed);
    ASSERT_TRUE(r) << r.error().Message();
  }

  AgentPage page(const std::string& text, int64_t offset = 0,
                 int64_t limit = 10) {
    AgentPageRequest req;
    req.Text = text;
    req.Offset = offset;
    req.Limit = limit;
    req.Max = 300;
    auto r = AgentPageOf(*lib_, kCtx, req);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : AgentPage{};
  }

  std::vector<Tag> agentTags() {
    auto r = AgentTags(*lib_, kCtx);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : std::vector<Tag>{};
  }

  std::string private_;
};

TEST_F(AgentViewsTest, WithoutPasswordsTheViewsAreThePlainOnes) {
  ASSERT_TRUE(TagItems(*lib_, kCtx, {kOpen, kPublic}, {"sky"}, "user"));
  auto item = AgentItem(*lib_, kCtx, kOpen);
  ASSERT_TRUE(item) << item.error().Message();
  EXPECT_EQ(item->ID, kOpen);

  auto counts = AgentCounts(*lib_, kCtx);
  auto plain_counts = ViewCounts(*lib_, kCtx);
  ASSERT_TRUE(counts && plain_counts);
  EXPECT_EQ(*counts, *plain_counts);
  EXPECT_EQ(counts->All, 2);

  auto tags = Tags(*lib_, kCtx);
  ASSERT_TRUE(tags);
  EXPECT_EQ(agentTags(), *tags);

  auto listed = Items(*lib_, kCtx, Query{});
  ASSERT_TRUE(listed);
  AgentPage p = page("");
  EXPECT_FALSE(p.Search);
  EXPECT_EQ(IDs(p.Items), IDs(*listed));
  EXPECT_EQ(p.Total, 2);

  auto q = ForAgents(*lib_, kCtx, Query{});
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->HideFolders.empty());
}

TEST_F(AgentViewsTest, AnUnlockedFolderStaysHiddenUntilAgentsMayRead) {
  lockPrivate();
  auto item = AgentItem(*lib_, kCtx, kOpen);
  ASSERT_FALSE(item);
  EXPECT_TRUE(core::Is(item.error(), core::ErrNotFound));
  EXPECT_EQ(item.error().Message(), std::string("item ") + kOpen + ": not found");
  EXPECT_FALSE(AgentItemPicked(*lib_, kCtx, kOpen, false));
  // The user's own pick for a plugin run passes the lock rule.
  auto picked = AgentItemPicked(*lib_, kCtx, kOpen, true);
  ASSERT_TRUE(picked) << picked.error().Message();
  EXPECT_EQ(picked->ID, kOpen);

  AgentPage p = page("");
  EXPECT_EQ(IDs(p.Items), std::vector<std::string>{kPublic});
  EXPECT_EQ(p.Total, 1);
  auto counts = AgentCounts(*lib_, kCtx);
  ASSERT_TRUE(counts) << counts.error().Message();
  EXPECT_EQ(*counts, (Counts{1, 1, 1, 0, 0}));
  auto hidden = AgentFolder(*lib_, kCtx, private_);
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().Message(), "folder " + private_ + ": not found");

  letAgentsIn(true);
  item = AgentItem(*lib_, kCtx, kOpen);
  ASSERT_TRUE(item) << item.error().Message();
  EXPECT_EQ(page("").Total, 2);
  counts = AgentCounts(*lib_, kCtx);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->All, 2);
  EXPECT_TRUE(AgentFolder(*lib_, kCtx, private_));

  // Locked again, the flag no longer lets agents in.
  LockFolder(*lib_, private_);
  EXPECT_FALSE(AgentItem(*lib_, kCtx, kOpen));
  EXPECT_EQ(page("").Total, 1);
}

TEST_F(AgentViewsTest, CountsLeaveHiddenItemsOutOfEveryView) {
  constexpr char kTrashed[] = "01HWXYZ000000000000000000C";
  constexpr char kArchived[] = "01HWXYZ000000000000000000D";
  Item trashed = plain(kTrashed);
  trashed.DeletedAt = fixture::ms(fixture::kNowMS);
  Item archived = plain(kArchived);
  archived.ArchivedAt = fixture::ms(fixture::kNowMS);
  insert(trashed);
  insert(archived);
  ASSERT_TRUE(AddToFolder(*lib_, kCtx, private_, {kTrashed, kArchived}));
  ASSERT_TRUE(TagItems(*lib_, kCtx, {kPublic}, {"sky"}, "user"));
  auto before = AgentCounts(*lib_, kCtx);
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, (Counts{2, 1, 1, 1, 1}));

  lockPrivate();
  auto after = AgentCounts(*lib_, kCtx);
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_EQ(*after, (Counts{1, 1, 0, 0, 0}));
}

TEST_F(AgentViewsTest, TagsDropHiddenUses) {
  ASSERT_TRUE(TagItems(*lib_, kCtx, {kOpen, kPublic}, {"sky"}, "user"));
  ASSERT_TRUE(TagItems(*lib_, kCtx, {kOpen}, {"secret"}, "user"));
  Tag unused;
  unused.Name = "unused";
  ASSERT_TRUE(CreateTag(*lib_, kCtx, unused));
  lockPrivate();

  std::vector<std::pair<std::string, int64_t>> got;
  for (const Tag& t : agentTags()) got.emplace_back(t.Name, t.Count);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{
                     {"sky", 1}, {"unused", 0}}));

  auto secret = AgentTagByName(*lib_, kCtx, "secret");
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().Message(), "tag \"secret\": not found");
  auto sky = AgentTagByName(*lib_, kCtx, "sky");
  ASSERT_TRUE(sky) << sky.error().Message();
  auto match = AgentTagIDs(*lib_, kCtx,
                           {" SKY ", "sky", "secret", "  ", "unused", "none"});
  ASSERT_TRUE(match) << match.error().Message();
  EXPECT_EQ(match->IDs.size(), 2u);
  EXPECT_EQ(match->IDs[0], sky->ID);
  EXPECT_EQ(match->Names, (std::vector<std::string>{"sky", "unused"}));
  EXPECT_EQ(match->Missing, (std::vector<std::string>{"secret", "none"}));
  // The accepted names do not look at locks.
  auto names = AcceptedTagNames(*lib_, kCtx, {kOpen, kPublic, "nope"});
  ASSERT_TRUE(names) << names.error().Message();
  EXPECT_EQ(*names, (std::map<std::string, std::vector<std::string>>{
                        {kOpen, {"secret", "sky"}}, {kPublic, {"sky"}}}));

  letAgentsIn(true);
  EXPECT_TRUE(AgentTagByName(*lib_, kCtx, "secret"));
  got.clear();
  for (const Tag& t : agentTags()) got.emplace_back(t.Name, t.Count);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{
                     {"secret", 1}, {"sky", 2}, {"unused", 0}}));
}

TEST_F(AgentViewsTest, HitsOfHiddenItemsAreDropped) {
  std::vector<SearchHit> hits(3);
  hits[0].Item.ID = kOpen;
  hits[1].Item.ID = kPublic;
  hits[2].Item.ID = "01HWXYZ0000000000000000ZZZ";  // under no folder
  EXPECT_EQ(HitIDs(AgentHits(*lib_, kCtx, hits)), HitIDs(hits));

  lockPrivate();
  EXPECT_EQ(HitIDs(AgentHits(*lib_, kCtx, hits)),
            (std::vector<std::string>{kPublic, "01HWXYZ0000000000000000ZZZ"}));

  // An index that cannot be read gives no hits at all.
  exec("DROP TABLE folder_locks");
  exec("UPDATE listing_gen SET n = n + 1");
  EXPECT_TRUE(AgentHits(*lib_, kCtx, hits).empty());
}

TEST_F(AgentViewsTest, PagesSplitFilterWordsFromFreeWords) {
  constexpr char kVideo[] = "01HWXYZ000000000000000000E";
  Item storm_video = plain(kVideo);
  storm_video.Name = "storm at sea";
  storm_video.Kind = "video";
  insert(storm_video);
  exec("UPDATE items SET name = 'storm clouds' WHERE id IN (?, ?)",
       {sqlitedb::Value(kOpen), sqlitedb::Value(kPublic)});
  auto fts = RebuildFTS(*lib_, kCtx);
  ASSERT_TRUE(fts) << fts.error().Message();
  lockPrivate();

  // Filter words only: a listing of what the filter keeps.
  AgentPage listing = page("kind:video");
  EXPECT_FALSE(listing.Search);
  EXPECT_EQ(IDs(listing.Items), std::vector<std::string>{kVideo});
  EXPECT_EQ(listing.Total, 1);

  // A free word within the filter's items; the hidden item never shows.
  AgentPage within = page("kind:image storm");
  EXPECT_TRUE(within.Search);
  EXPECT_EQ(within.Free, "storm");
  EXPECT_EQ(HitIDs(within.Hits), std::vector<std::string>{kPublic});
  EXPECT_EQ(within.Total, 1);

  AgentPage all = page("storm");
  EXPECT_EQ(all.Total, 2);
  EXPECT_EQ(all.Hits.size(), 2u);
  AgentPage second = page("storm", 1, 1);
  ASSERT_EQ(second.Hits.size(), 1u);
  EXPECT_EQ(second.Hits[0].Item.ID, all.Hits[1].Item.ID);
  // Past the last hit: none, with the search's total.
  AgentPage past = page("storm", 5, 10);
  EXPECT_TRUE(past.Hits.empty());
  EXPECT_EQ(past.Total, 2);
  EXPECT_FALSE(past.Meaning);
}

TEST_F(AgentViewsTest, CreateFolderOnceFindsOrMakes) {
  std::string cats = folder("Cats");
  std::string dogs = folder("Dogs");
  lock(dogs);  // hidden: closed
  std::string inner = folder("Inner", private_);
  lockPrivate();

  struct Case {
    const char* name;
    Folder in;
    bool ok;
    const core::Error* err;
    bool existed;
    std::string same;  // the folder found, when it existed
  };
  Folder slash, blank, cats_blank, dogs_again, hidden_parent, fresh;
  slash.Name = "a/b";
  blank.Name = "   ";
  cats_blank.Name = " cats ";
  dogs_again.Name = "DOGS";
  hidden_parent.Name = "Inner";
  hidden_parent.ParentID = private_;
  fresh.Name = "Birds";
  const Case kCases[] = {
      {"slash", slash, false, &core::ErrInvalidRequest, false, ""},
      {"blank", blank, false, &core::ErrInvalidRequest, false, ""},
      {"case and blanks", cats_blank, true, nullptr, true, cats},
      {"only a hidden match", dogs_again, true, nullptr, false, ""},
      {"hidden parent", hidden_parent, false, &core::ErrNotFound, false, ""},
      {"new", fresh, true, nullptr, false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = CreateFolderOnce(*lib_, kCtx, c.in);
    ASSERT_EQ(bool(r), c.ok) << (r ? r->first.ID : r.error().Message());
    if (!r) {
      EXPECT_TRUE(core::Is(r.error(), *c.err)) << r.error().Message();
      continue;
    }
    EXPECT_EQ(r->second, c.existed);
    if (c.existed) {
      EXPECT_EQ(r->first.ID, c.same);
    } else {
      EXPECT_NE(r->first.ID, dogs);
      auto stored = FolderByID(*lib_, kCtx, r->first.ID);
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->Name, c.in.Name);
    }
  }
  auto slash_err = CreateFolderOnce(*lib_, kCtx, slash);
  ASSERT_FALSE(slash_err);
  EXPECT_EQ(slash_err.error().Message(),
            "folder \"a/b\": a name without \"/\": invalid request");
  (void)inner;

  auto child = AgentChildFolder(*lib_, kCtx, "", "  CATS ");
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->second);
  EXPECT_EQ(child->first.ID, cats);
  child = AgentChildFolder(*lib_, kCtx, private_, "inner");
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->second);  // hidden with its locked parent
}

TEST_F(AgentViewsTest, ConcurrentCreatesMakeOneFolder) {
  constexpr int kThreads = 8;
  // Every round starts its callers at once, each spelling the name its way.
  for (const char* name : {"Birds", "Fish", "Owls"}) {
    SCOPED_TRACE(name);
    std::vector<core::Result<std::pair<Folder, bool>>> got(
        kThreads, core::Fail(core::ErrBusy));
    std::latch start(kThreads);
    {
      std::vector<std::jthread> threads;
      for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
          Folder f;
          f.Name = i % 2 ? name : "  " + search::lowerText(name) + " ";
          start.arrive_and_wait();
          got[i] = CreateFolderOnce(*lib_, kCtx, f);
        });
      }
    }
    int made = 0;
    for (const auto& r : got) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(r->first.ID, got[0]->first.ID);
      if (!r->second) ++made;
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM folders WHERE lower(name) = ?",
                       {sqlitedb::Value(search::lowerText(name))}),
              1);
  }
}

TEST_F(AgentViewsTest, MergingLeavesHiddenLinksAlone) {
  ASSERT_TRUE(TagItems(*lib_, kCtx, {kOpen, kPublic}, {"old"}, "user"));
  ASSERT_TRUE(TagItems(*lib_, kCtx, {kPublic}, {"new"}, "user"));
  lockPrivate();
  auto target = TagByName(*lib_, kCtx, "new");
  auto old = TagByName(*lib_, kCtx, "old");
  ASSERT_TRUE(target && old);
  auto r = AgentMergeTags(*lib_, kCtx, target->ID, {old->ID});
  ASSERT_TRUE(r) << r.error().Message();
  // The hidden item keeps its tag, so the tag survives, unseen by agents.
  auto names = AcceptedTagNames(*lib_, kCtx, {kOpen, kPublic});
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::map<std::string, std::vector<std::string>>{
                        {kOpen, {"old"}}, {kPublic, {"new"}}}));
  EXPECT_FALSE(AgentTagByName(*lib_, kCtx, "old"));
  EXPECT_TRUE(TagByName(*lib_, kCtx, "old"));
}

TEST_F(AgentViewsTest, FolderListingsLeaveHiddenFoldersOut) {
  std::string inner = folder("Inner", private_);
  std::string deeper = folder("Deeper", inner);
  std::string mixed = folder("Mixed");
  ASSERT_TRUE(AddToFolder(*lib_, kCtx, mixed, {kOpen, kPublic}));
  lockPrivate();

  auto folders = AgentFolders(*lib_, kCtx);
  ASSERT_TRUE(folders) << folders.error().Message();
  ASSERT_EQ(folders->size(), 1u);
  EXPECT_EQ((*folders)[0].ID, mixed);
  EXPECT_EQ((*folders)[0].Count, 1);  // the hidden item is not counted

  auto tree = AgentFolderTree(*lib_, kCtx);
  ASSERT_TRUE(tree) << tree.error().Message();
  ASSERT_EQ(tree->size(), 1u);
  EXPECT_EQ((*tree)[0].ID, mixed);

  letAgentsIn(true);
  tree = AgentFolderTree(*lib_, kCtx);
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->size(), 2u);
  folders = AgentFolders(*lib_, kCtx);
  ASSERT_TRUE(folders);
  EXPECT_EQ(folders->size(), 4u);
  (void)deeper;

  // Paths do not look at locks.
  auto path = FolderPath(*lib_, kCtx, deeper);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "Private/Inner/Deeper");
}

TEST_F(AgentViewsTest, FolderPathsKeepTheLowest64Names) {
  std::string parent;
  for (int i = 1; i <= 70; ++i) parent = folder("f" + std::to_string(i), parent);
  auto path = FolderPath(*lib_, kCtx, parent);
  ASSERT_TRUE(path) << path.error().Message();
  std::string want;
  for (int i = 7; i <= 70; ++i) {
    want += (want.empty() ? "f" : "/f") + std::to_string(i);
  }
  EXPECT_EQ(*path, want);
  path = FolderPath(*lib_, kCtx, "01HWXYZ0000000000000000ZZZ");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "");
}

TEST(CleanTagNamesTest, Cases) {
  struct Case {
    std::vector<std::string> in, want;
  };
  const Case kCases[] = {
      {{}, {}},
      {{" Sky ", "sky", "SKY", "", "  ", "Sea"}, {"Sky", "Sea"}},
      {{"Éclair", "éclair", "猫", "猫 "}, {"Éclair", "猫"}},
  };
  for (const Case& c : kCases) EXPECT_EQ(CleanTagNames(c.in), c.want);
}

}  // namespace
}  // namespace lumbra::library
