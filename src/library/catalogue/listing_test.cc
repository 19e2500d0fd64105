#include "library/catalogue/listing.h"
#include "library/catalogue/listing_internal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "library/catalogue/fields.h"
#include "library/catalogue/folder_order.h"
#include "library/catalogue/folders.h"
#include "library/catalogue/pins.h"
#include "library/library_internal.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "library/catalogue/tags.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;

class ListingTest : public fixture::LibraryTest {
 protected:
  int64_t gen() {
    auto g = listingGen(*lib_, kCtx);
    EXPECT_TRUE(g);
    return g ? *g : -1;
  }
};

// The generation moves for writes that change a listing, and only for them.
TEST_F(ListingTest, TheGenerationMovesForListingChangesOnly) {
  insert(plain("I1"));
  insert(plain("I2"));
  Folder f;
  f.Name = "F";
  auto made = CreateFolder(*lib_, kCtx, f);
  ASSERT_TRUE(made);
  ASSERT_TRUE(AddToFolder(*lib_, kCtx, made->ID, {"I1", "I2"}));
  auto sql = [&](std::string text) {
    return [this, text]() -> core::Result<void> {
      auto r = internal::Writer(*lib_).Exec(kCtx, text);
      if (!r) return core::Fail(r.error());
      return {};
    };
  };
  struct Case {
    const char* name;
    std::function<core::Result<void>()> op;
    bool moves;
  };
  const Case kCases[] = {
      {"rating", [&] { return RateItems(*lib_, kCtx, {"I1"}, 4); }, false},
      {"note",
       [&] { return UpdateItem(*lib_, kCtx, "I1", {.Note = "a note"}); },
       false},
      {"thumbnail",
       [&] {
         return SetThumb(*lib_, kCtx, "I1",
                         {.State = "ready", .Ext = "jpg", .Width = 4,
                          .Height = 4});
       },
       false},
      {"pin", [&] { return PinItems(*lib_, kCtx, {"I1"}, true); }, false},
      {"tag",
       [&] { return TagItems(*lib_, kCtx, {"I1"}, {"sky"}, "user"); }, true},
      {"untag",
       [&]() -> core::Result<void> {
         auto tag = TagByName(*lib_, kCtx, "sky");
         if (!tag) return core::Fail(tag.error());
         return UntagItems(*lib_, kCtx, {"I1"}, {tag->ID});
       },
       true},
      {"trash", sql("UPDATE items SET deleted_at = 9 WHERE id = 'I2'"), true},
      {"restore", sql("UPDATE items SET deleted_at = NULL WHERE id = 'I2'"),
       true},
      {"lock a folder",
       sql("INSERT INTO folder_locks (folder_id, hash, created_at, "
           "updated_at) SELECT id, 'h', 1, 1 FROM folders"),
       true},
      {"manual order",
       [&] { return MoveInFolder(*lib_, kCtx, made->ID, {"I2"}, "I1"); }, false},
      {"rename folder",
       [&] { return UpdateFolder(*lib_, kCtx, made->ID, {.Name = "G"}); }, true},
      {"remove from folder",
       [&] { return RemoveFromFolder(*lib_, kCtx, made->ID, {"I2"}); }, true},
      {"add to folder",
       [&] { return AddToFolder(*lib_, kCtx, made->ID, {"I2"}); }, true},
      {"archive",
       [&]() -> core::Result<void> {
         auto r = ArchiveItems(*lib_, kCtx, {"I1"}, true);
         if (!r) return core::Fail(r.error());
         return {};
       },
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int64_t before = gen();
    ASSERT_TRUE(c.op());
    EXPECT_EQ(gen() != before, c.moves);
  }
}

TEST_F(ListingTest, CountsAndCachedCopies) {
  for (const char* id : {"L1", "L2", "T1", "A1", "TA"}) insert(plain(id));
  exec("UPDATE items SET deleted_at = 5 WHERE id IN ('T1', 'TA')");
  exec("UPDATE items SET archived_at = 7 WHERE id IN ('A1', 'TA')");
  Folder f;
  f.Name = "F";
  auto made = CreateFolder(*lib_, kCtx, f);
  ASSERT_TRUE(made);
  ASSERT_TRUE(AddToFolder(*lib_, kCtx, made->ID, {"L1", "T1", "A1", "TA"}));
  exec("INSERT INTO tags (id, name, created_at, updated_at) VALUES "
       "('tg1', 'b', 1, 1), ('tg2', 'A', 1, 1), ('tg3', 'c', 1, 1)");
  exec("INSERT INTO item_tags (item_id, tag_id, state, created_at) VALUES "
       "('L2', 'tg1', 'accepted', 1), ('T1', 'tg1', 'accepted', 1), "
       "('A1', 'tg1', 'accepted', 1), ('L1', 'tg2', 'suggested', 1)");
  exec("INSERT INTO suggestion_tags (tag_id) VALUES ('tg3')");

  auto counts = ViewCounts(*lib_, kCtx);
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (Counts{.All = 2, .Uncategorized = 1, .Untagged = 1,
                             .Trash = 2, .Archived = 1}));
  auto folders = Folders(*lib_, kCtx);
  ASSERT_TRUE(folders);
  ASSERT_EQ(folders->size(), 1u);
  EXPECT_EQ((*folders)[0].Count, 1);

  auto tags = Tags(*lib_, kCtx);
  ASSERT_TRUE(tags);
  ASSERT_EQ(tags->size(), 3u);
  EXPECT_EQ((*tags)[0].Name, "A");  // by name ignoring case
  EXPECT_EQ((*tags)[0].Count, 0);
  EXPECT_TRUE((*tags)[0].OnlySuggested);
  EXPECT_EQ((*tags)[1].Count, 1);
  EXPECT_FALSE((*tags)[1].OnlySuggested);
  EXPECT_TRUE((*tags)[2].OnlySuggested);
  EXPECT_TRUE((*tags)[2].Suggestion);

  // A caller's edits stay its own; a write that moves no generation leaves
  // the cached value, one that moves it is seen.
  (*folders)[0].Name = "changed";
  EXPECT_EQ((*Folders(*lib_, kCtx))[0].Name, "F");
  exec("UPDATE items SET rating = 3");
  EXPECT_EQ(ViewCounts(*lib_, kCtx)->All, 2);
  exec("UPDATE items SET deleted_at = NULL WHERE id = 'T1'");
  EXPECT_EQ(ViewCounts(*lib_, kCtx)->All, 3);
  EXPECT_EQ((*Folders(*lib_, kCtx))[0].Count, 2);
}

// The marks of a tag by the states and sources of its links.
TEST_F(ListingTest, TagMarksFollowTheLinks) {
  for (const char* id : {"I1", "I2"}) insert(plain(id));
  struct Link {
    const char* item;
    const char* state;
    const char* source;
  };
  struct Case {
    const char* name;
    std::vector<Link> links;
    bool listed;  // in suggestion_tags
    bool only_suggested;
    bool file_info_only;
  };
  const Case kCases[] = {
      {"no links", {}, false, false, false},
      {"listed without links", {}, true, true, false},
      {"suggested from meta",
       {{"I1", "suggested", "meta"}, {"I2", "rejected", "meta"}}, false, true,
       true},
      {"suggested from meta and ai",
       {{"I1", "suggested", "meta"}, {"I2", "suggested", "ai"}}, false, true,
       false},
      {"one accepted",
       {{"I1", "suggested", "meta"}, {"I2", "accepted", "meta"}}, false, false,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM tags");
    exec("INSERT INTO tags (id, name, created_at, updated_at) VALUES "
         "('T', 't', 1, 1)");
    for (const auto& l : c.links) {
      exec("INSERT INTO item_tags (item_id, tag_id, state, source, "
           "created_at) VALUES (?, 'T', ?, ?, 1)",
           {std::string(l.item), std::string(l.state), std::string(l.source)});
    }
    if (c.listed) exec("INSERT INTO suggestion_tags (tag_id) VALUES ('T')");
    auto tags = Tags(*lib_, kCtx);
    ASSERT_TRUE(tags);
    ASSERT_EQ(tags->size(), 1u);
    EXPECT_EQ((*tags)[0].OnlySuggested, c.only_suggested);
    EXPECT_EQ((*tags)[0].FileInfoOnly, c.file_info_only);
    EXPECT_EQ((*tags)[0].Suggestion, c.listed);
  }
}

// A held value is handed out while the generation stands; a failed fill is
// returned and leaves nothing behind, so the next call fills again.
TEST_F(ListingTest, CachedValueFillsOncePerGeneration) {
  Cached<int> cache;
  int fills = 0;
  bool fail = false;
  auto fill = [&]() -> core::Result<int> {
    ++fills;
    if (fail) return core::Fail(core::Error("broken"));
    return fills;
  };
  EXPECT_EQ(*cache.get(kCtx, *lib_, fill), 1);
  EXPECT_EQ(*cache.get(kCtx, *lib_, fill), 1);
  EXPECT_EQ(fills, 1);

  insert(plain("I1"));  // moves the generation
  fail = true;
  auto r = cache.get(kCtx, *lib_, fill);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "broken");
  fail = false;
  EXPECT_EQ(*cache.get(kCtx, *lib_, fill), 3);
  EXPECT_EQ(*cache.get(kCtx, *lib_, fill), 3);
  EXPECT_EQ(fills, 3);

  // Without the counter's row nothing can tell a held value is stale: the
  // read fails instead of handing it out.
  exec("DELETE FROM listing_gen");
  r = cache.get(kCtx, *lib_, fill);
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrNotFound)) << r.error().Message();
  EXPECT_EQ(fills, 3);
}

TEST_F(ListingTest, TreeOrderPadsPositions) {
  exec("INSERT INTO folders (id, parent_id, position, name, created_at, "
       "updated_at) VALUES ('P', NULL, 10, 'p', 1, 1), ('Q', NULL, 2, 'q', 1, "
       "1), ('Q2', 'Q', 0, 'q2', 1, 1), ('R', NULL, 2, 'r', 1, 1)");
  auto list = folderList(internal::Writer(*lib_), kCtx);
  ASSERT_TRUE(list);
  std::vector<std::string> ids;
  for (const auto& f : *list) ids.push_back(f.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"Q", "Q2", "R", "P"}));
}

}  // namespace
}  // namespace lumbra::library
