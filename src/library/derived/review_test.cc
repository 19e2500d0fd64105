#include "library/derived/review.h"
#include "library/derived/review_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json.h"
#include "library/catalogue/tags.h"
#include "library/derived/ai_runs.h"
#include "library/derived/review_fixture_test.h"
#include "library/derived/suggestions.h"
#include "library/library_internal.h"
#include "search/text.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using fixture::ms;
using Ids = std::vector<std::string>;
namespace sqlitedb = store::sqlitedb;

class ReviewTest : public fixture::DerivedTest {
 protected:
  void SetUp() override {
    fixture::DerivedTest::SetUp();
    for (const char* id : {"I1", "I2"}) insert(plain(id));
    exec(
        "INSERT INTO folders (id, name, created_at, updated_at) VALUES "
        "('F1', 'Folder', 1, 1)");
    takeEvents();
  }
  // Suggests tags by name to the item from the source.
  void suggestTags(const std::string& item, const Ids& names,
                   const std::string& source = "ai", double confidence = 0.5) {
    std::vector<Suggestion> list;
    for (const auto& n : names) list.push_back({n, source, confidence, ""});
    ASSERT_TRUE(Suggest(*lib_, kCtx, item, list));
  }
  void suggestFields(
      const std::string& item,
      const std::vector<std::pair<std::string, std::string>>& f) {
    std::vector<FieldSuggestion> list;
    for (const auto& [field, value] : f) {
      list.push_back({.Field = field, .Value = value, .ModelFP = "llm-1"});
    }
    ASSERT_TRUE(SuggestFields(*lib_, kCtx, item, list));
  }
  std::string tagID(const std::string& name) {
    return text("SELECT id FROM tags WHERE name = ?", {name});
  }
  std::string fieldState(const std::string& item, const std::string& field,
                         const std::string& value) {
    return text(
        "SELECT state FROM field_suggestions WHERE item_id = ? AND field = ? "
        "AND value = ?",
        {item, field, value});
  }
  // The keyword row ids that match the words.
  std::vector<int64_t> found(const std::string& words) {
    std::vector<int64_t> out;
    auto rows = internal::Writer(*lib_).Query(
        kCtx,
        "SELECT rowid FROM items_fts WHERE items_fts MATCH ? ORDER BY rowid",
        {"\"" + search::SegmentBigrams(words) + "\""});
    EXPECT_TRUE(rows) << words;
    if (rows) {
      for (const auto& r : rows->rows) out.push_back(sqlitedb::AsInt(r[0]));
    }
    return out;
  }
  int64_t rid(const std::string& id) {
    return queryInt("SELECT rid FROM items WHERE id = ?", {id});
  }
  core::Json sidecar(const std::string& id) {
    auto j = core::ParseJSON(libtest::ReadAll(itemFile(id)));
    EXPECT_TRUE(j) << id;
    return j ? *j : core::Json();
  }
};

TEST_F(ReviewTest, PendingItemsCountWhatWaitsForADecision) {
  struct Item3 {
    const char* id;
    bool trashed, archived;
  };
  for (const Item3& it :
       {Item3{"I3", true, false}, Item3{"I4", false, true},
        Item3{"I5", false, false}, Item3{"I6", false, false}}) {
    Item item = plain(it.id);
    if (it.trashed) item.DeletedAt = ms(5);
    if (it.archived) item.ArchivedAt = ms(5);
    insert(item);
  }
  suggestTags("I1", {"cats"});
  ASSERT_TRUE(SuggestFolders(*lib_, kCtx, "I2", {{"F1", 0.5}}));
  for (const char* id : {"I3", "I4", "I5"})
    suggestFields(id, {{"summary", "S"}});
  // A proposed name the item already has, in another case, is nothing to
  // decide; a filename that differs is.
  suggestFields("I6", {{"title", "ITEM i6"}});

  auto n = PendingItems(*lib_, kCtx);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3);
  auto ids = PendingItemIDs(*lib_, kCtx);
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::set<std::string>{"I1", "I2", "I5"}));

  suggestFields("I6", {{"filename", "i6-renamed.png"}});
  n = PendingItems(*lib_, kCtx);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 4);

  // Everything pending for given items, the name the item has included.
  auto none = PendingOf(*lib_, kCtx, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->Tags.empty() && none->Folders.empty() &&
              none->Fields.empty());
  auto of = PendingOf(*lib_, kCtx, {"I1", "I2", "I6", "I3"});
  ASSERT_TRUE(of) << of.error().Message();
  ASSERT_EQ(of->Tags.size(), 1u);
  EXPECT_EQ(of->Tags[0].Item, "I1");
  EXPECT_EQ(of->Tags[0].Tag.Name, "cats");
  EXPECT_EQ(of->Tags[0].Source, "ai");
  EXPECT_DOUBLE_EQ(of->Tags[0].Confidence, 0.5);
  EXPECT_EQ(of->Tags[0].At, ms(fixture::kNowMS));
  ASSERT_EQ(of->Folders.size(), 1u);
  EXPECT_EQ(of->Folders[0].Item, "I2");
  EXPECT_EQ(of->Fields.size(), 2u);
}

TEST_F(ReviewTest, PendingTagsListNewestThenMostConfidentFirst) {
  suggestTags("I1", {"low"}, "ai", 0.2);
  suggestTags("I1", {"high"}, "ai", 0.9);
  now_ = ms(fixture::kNowMS + 1);
  suggestTags("I2", {"late"}, "vision", 0.1);
  auto tags = PendingTags(*lib_, kCtx);
  ASSERT_TRUE(tags);
  Ids names;
  for (const auto& t : *tags) names.push_back(t.Tag.Name);
  EXPECT_EQ(names, (Ids{"late", "high", "low"}));
}

TEST_F(ReviewTest, RefusedBatchesWriteNothingAndMakeNoTag) {
  suggestFields("I1", {{"new_tag", "fresh"}, {"title", "New"}});
  takeEvents();
  struct Case {
    const char* name;
    Decision last;
    const char* message;
  };
  const Case kCases[] = {
      {"a state",
       {"I1", "field", "title", "New", "maybe", ""},
       "decision \"maybe\": invalid request"},
      {"a what",
       {"I1", "colour", "title", "New", "accepted", ""},
       "decision about \"colour\": invalid request"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r =
        Decide(*lib_, kCtx,
               {{"I1", "field", "new_tag", "fresh", "accepted", ""}, c.last});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.message);
    EXPECT_EQ(tagID("fresh"), "<none>");
    EXPECT_EQ(fieldState("I1", "new_tag", "fresh"), "suggested");
    EXPECT_TRUE(eventBriefs().empty());
  }
}

TEST_F(ReviewTest, AFailedBatchLeavesNoTagNoSidecarAndNoEvent) {
  suggestFields("I1", {{"new_tag", "fresh"}, {"title", "boom"}});
  exec(
      "CREATE TRIGGER refuse BEFORE UPDATE OF name ON items WHEN NEW.name = "
      "'boom' BEGIN SELECT RAISE(ABORT, 'no such name'); END");
  takeEvents();
  auto r = Decide(*lib_, kCtx,
                  {{"I1", "field", "new_tag", "fresh", "accepted", ""},
                   {"I1", "field", "title", "boom", "accepted", ""}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("decide"), std::string::npos)
      << r.error().Message();
  EXPECT_EQ(tagID("fresh"), "<none>");
  EXPECT_EQ(fieldState("I1", "new_tag", "fresh"), "suggested");
  EXPECT_EQ(fieldState("I1", "title", "boom"), "suggested");
  EXPECT_TRUE(eventBriefs().empty());
  EXPECT_FALSE(libtest::Exists(itemFile("I1")));
  EXPECT_FALSE(libtest::ReadAll(dir_ + "/tags.json").find("fresh") !=
               std::string::npos);
}

TEST_F(ReviewTest, AcceptingATitleRenamesTheItemButNotItsFile) {
  std::filesystem::create_directories(dir_ + "/items/I1");
  libtest::WriteAll(dir_ + "/items/I1/I1.png", "png");
  suggestFields("I1", {{"title", "  Harbour   at dusk "},
                       {"title", "Other"},
                       {"filename", "harbour.png"}});
  suggestFields("I2", {{"title", "Untouched"}});
  takeEvents();

  ASSERT_TRUE(Decide(
      *lib_, kCtx,
      {{"I1", "field", "title", "  Harbour   at dusk ", "accepted", ""}}));
  EXPECT_EQ(text("SELECT name FROM items WHERE id = 'I1'"),
            "Harbour   at dusk");
  EXPECT_EQ(queryInt("SELECT updated_at FROM items WHERE id = 'I1'"),
            fixture::kNowMS);
  EXPECT_EQ(fieldState("I1", "title", "Other"), "rejected");
  EXPECT_EQ(fieldState("I1", "filename", "harbour.png"), "rejected");
  EXPECT_EQ(fieldState("I2", "title", "Untouched"), "suggested");
  EXPECT_EQ(eventBriefs(), (Ids{"items I1", "suggestions"}));
  // The file keeps its name; the row still points at it.
  EXPECT_TRUE(libtest::Exists(dir_ + "/items/I1/I1.png"));
  EXPECT_EQ(text("SELECT file_name || ' ' || rel_path FROM items WHERE id = "
                 "'I1'"),
            "I1.png I1.png");
  EXPECT_EQ(sidecar("I1")["item"]["name"], "Harbour   at dusk");
  EXPECT_EQ(found("harbour"), std::vector<int64_t>{rid("I1") * 16});

  // Decided once, a suggestion changes nothing the second time.
  ASSERT_TRUE(
      Decide(*lib_, kCtx, {{"I1", "field", "title", "Other", "accepted", ""}}));
  EXPECT_EQ(text("SELECT name FROM items WHERE id = 'I1'"),
            "Harbour   at dusk");
  EXPECT_EQ(fieldState("I1", "title", "Other"), "rejected");
}

TEST_F(ReviewTest, AcceptingNewTagsFindsOrMakesTheTag) {
  Tag cats;
  cats.Name = "Cats";
  cats.GlossEN = "felines";
  ASSERT_TRUE(CreateTag(*lib_, kCtx, cats));
  Tag dogs;
  dogs.Name = "dogs";
  ASSERT_TRUE(CreateTag(*lib_, kCtx, dogs));
  suggestFields(
      "I1", {{"new_tag", "cats"}, {"new_tag", "dogs"}, {"new_tag", "owls"}});
  takeEvents();

  ASSERT_TRUE(Decide(*lib_, kCtx,
                     {{"I1", "field", "new_tag", "cats", "accepted", "cat"},
                      {"I1", "field", "new_tag", "dogs", "accepted", " dog "},
                      {"I1", "field", "new_tag", "owls", "accepted", "owl"}}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM tags"), 3);
  EXPECT_EQ(text("SELECT gloss_en FROM tags WHERE name = 'Cats'"), "felines");
  EXPECT_EQ(text("SELECT gloss_en FROM tags WHERE name = 'dogs'"), "dog");
  EXPECT_EQ(text("SELECT gloss_en FROM tags WHERE name = 'owls'"), "owl");
  EXPECT_EQ(text("SELECT group_concat(name, ' ') FROM (SELECT t.name FROM "
                 "item_tags x JOIN tags t ON t.id = x.tag_id WHERE x.item_id = "
                 "'I1' ORDER BY t.name)"),
            "Cats dogs owls");
  EXPECT_EQ(queryInt("SELECT count(*) FROM item_tags WHERE item_id = 'I1' AND "
                     "state = 'accepted' AND source = 'ai' AND confidence = 1"),
            3);
  Ids events = eventBriefs();
  EXPECT_EQ(events, (Ids{"tags", "items I1", "tags+made", "suggestions"}));
  EXPECT_NE(libtest::ReadAll(dir_ + "/tags.json").find("owls"),
            std::string::npos);
  EXPECT_EQ(found("owls"), std::vector<int64_t>{rid("I1") * 16});
}

TEST_F(ReviewTest, AcceptingASummaryMakesACaptionKeywordSearchFinds) {
  suggestFields("I1", {{"summary", "  A lighthouse over the bay.  "},
                       {"summary", "Another view."}});
  takeEvents();
  ASSERT_TRUE(Decide(*lib_, kCtx,
                     {{"I1", "field", "summary",
                       "  A lighthouse over the bay.  ", "accepted", ""}}));
  EXPECT_EQ(text("SELECT content || '|' || lang || '|' || segments_json || '|' "
                 "|| model_fp FROM texts WHERE kind = 'caption'"),
            "A lighthouse over the bay.||[]|llm-1");
  EXPECT_EQ(fieldState("I1", "summary", "Another view."), "rejected");
  EXPECT_EQ(found("lighthouse"), std::vector<int64_t>{rid("I1") * 16 + 4});
  core::Json captions = sidecar("I1")["captions"];
  ASSERT_EQ(captions.size(), 1u);
  EXPECT_EQ(captions[0]["content"], "A lighthouse over the bay.");
  EXPECT_EQ(eventBriefs(), (Ids{"items I1", "suggestions"}));

  // A later summary replaces the caption's content and its keyword row; the
  // caption keeps its language and segments.
  exec("UPDATE texts SET lang = 'en', segments_json = '[[0,1]]'");
  now_ = ms(fixture::kNowMS + 5);
  suggestFields("I1", {{"summary", "Fog over the harbour."}});
  ASSERT_TRUE(Decide(
      *lib_, kCtx,
      {{"I1", "field", "summary", "Fog over the harbour.", "accepted", ""}}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM texts"), 1);
  EXPECT_EQ(queryInt("SELECT updated_at FROM texts"), fixture::kNowMS + 5);
  EXPECT_EQ(text("SELECT content || '|' || lang || '|' || segments_json "
                 "FROM texts"),
            "Fog over the harbour.|en|[[0,1]]");
  EXPECT_TRUE(found("lighthouse").empty());
  EXPECT_EQ(found("fog"), std::vector<int64_t>{rid("I1") * 16 + 4});
}

TEST_F(ReviewTest, DecidingTagsAndFolders) {
  suggestTags("I1", {"kept", "dropped"});
  suggestTags("I2", {"shared"});
  suggestTags("I1", {"shared"});
  exec(
      "INSERT INTO item_folders (item_id, folder_id, added_at, position) "
      "VALUES ('I2', 'F1', 7, 3)");
  exec(
      "INSERT INTO folder_suggestions (item_id, folder_id, score, state, "
      "created_at) VALUES ('I1', 'F1', 0.5, 'suggested', 1), ('I2', 'F1', "
      "0.5, 'suggested', 1)");
  const std::string kept = tagID("kept"), dropped = tagID("dropped"),
                    shared = tagID("shared");
  takeEvents();

  ASSERT_TRUE(Decide(*lib_, kCtx,
                     {{"I1", "tag", kept, "", "accepted", ""},
                      {"I1", "tag", dropped, "", "rejected", ""},
                      {"I1", "tag", shared, "", "rejected", ""},
                      {"I1", "folder", "F1", "", "accepted", ""},
                      {"I2", "folder", "F1", "", "accepted", ""}}));
  // A rejected suggestion-made tag nothing else holds is pruned and
  // remembered as declined; one still suggested elsewhere stays.
  EXPECT_EQ(tagID("dropped"), "<none>");
  EXPECT_EQ(fieldState("I1", "new_tag", "dropped"), "rejected");
  EXPECT_EQ(tagID("shared"), shared);
  EXPECT_EQ(found("kept"), std::vector<int64_t>{rid("I1") * 16});
  EXPECT_EQ(
      queryInt("SELECT count(*) FROM suggestion_tags WHERE tag_id = ?", {kept}),
      0);
  // Accepted folders: I1 joins F1 behind I2, whose place and time stay.
  EXPECT_EQ(
      text("SELECT group_concat(item_id || ':' || added_at || ':' || CAST("
           "position AS INTEGER), ' ') FROM (SELECT * FROM item_folders ORDER "
           "BY "
           "item_id)"),
      "I1:" + std::to_string(fixture::kNowMS) + ":4 I2:7:3");
  Ids events = eventBriefs();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "items I1 I2");
  EXPECT_EQ(events[1], "suggestions");
  EXPECT_EQ(sidecar("I1")["folders"], core::Json::array({"F1"}));
}

TEST_F(ReviewTest, WithdrawingTagSuggestions) {
  suggestTags("I1", {"a", "b"}, "vision", 0.3);
  suggestTags("I1", {"c"}, "ai", 0.2);
  suggestTags("I1", {"d"}, "ai", 0.8);
  suggestTags("I2", {"e"}, "meta", 0.2);
  ASSERT_TRUE(
      SetAIRuns(*lib_, kCtx, "I2",
                {{"meta", "m", "ok", "", {}}, {"tags", "m", "ok", "", {}}}));
  auto pending = [&](const std::string& item) {
    return text(
        "SELECT group_concat(name, ' ') FROM (SELECT t.name FROM "
        "item_tags x JOIN tags t ON t.id = x.tag_id WHERE x.item_id = "
        "? AND x.state = 'suggested' ORDER BY t.name)",
        {item});
  };
  takeEvents();

  struct Case {
    const char* name;
    std::function<core::Result<void>()> call;
    std::string left;  // I1's pending tags afterwards
    Ids events;
  };
  const std::vector<Case> kCases = {
      {"nothing below the bound",
       [&] { return DropSuggestions(*lib_, kCtx, "I1", "ai", 0.1); },
       "a b c d",
       {}},
      {"below the bound",
       [&] { return DropSuggestions(*lib_, kCtx, "I1", "ai", 0.5); },
       "a b d",
       {"suggestions I1"}},
      {"one tag of the source",
       [&] {
         return DropTagSuggestions(*lib_, kCtx, "I1", "vision", {tagID("a")});
       },
       "b d",
       {"suggestions I1"}},
      {"no tags",
       [&] { return DropTagSuggestions(*lib_, kCtx, "I1", "ai", {}); },
       "b d",
       {}},
      {"the whole source",
       [&] { return ClearSuggestions(*lib_, kCtx, "I1", "vision"); },
       "d",
       {"suggestions I1"}},
      {"a source with none",
       [&] { return ClearSuggestions(*lib_, kCtx, "I1", "vision"); },
       "d",
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.call());
    EXPECT_EQ(pending("I1"), c.left);
    EXPECT_EQ(eventBriefs(), c.events);
  }

  // A source across all items, with the runs of its task.
  ASSERT_TRUE(DropSourceSuggestions(*lib_, kCtx, "meta", "meta"));
  EXPECT_EQ(pending("I2"), "");
  EXPECT_EQ(eventBriefs(), Ids{"suggestions I2"});
  EXPECT_EQ(text("SELECT group_concat(task) FROM ai_runs"), "tags");
  // Nothing left to drop still forgets the task's runs, and publishes
  // nothing.
  ASSERT_TRUE(DropSourceSuggestions(*lib_, kCtx, "meta", "tags"));
  EXPECT_EQ(queryInt("SELECT count(*) FROM ai_runs"), 0);
  EXPECT_TRUE(eventBriefs().empty());
}

}  // namespace
}  // namespace lumbra::library
