#include "library/catalogue/tags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json.h"
#include "library/library_internal.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "library/catalogue/tag_groups.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using Ids = std::vector<std::string>;

core::Result<void> voided(const core::Result<Tag>& r) {
  if (!r) return core::Fail(r.error());
  return {};
}

class TagsTest : public fixture::LibraryTest {
 protected:
  void SetUp() override {
    fixture::LibraryTest::SetUp();
    for (const char* id : {"I1", "I2"}) insert(plain(id));
    takeEvents();
  }
  Tag create(const std::string& name) {
    Tag t;
    t.Name = name;
    auto made = CreateTag(*lib_, kCtx, t);
    EXPECT_TRUE(made) << made.error().Message();
    return made ? *made : Tag{};
  }
  // The link of the item and the tag: source, state, confidence.
  std::tuple<std::string, std::string, double> link(const std::string& item,
                                                    const std::string& tag) {
    auto rows = internal::Writer(*lib_).Query(
        kCtx,
        "SELECT source, state, confidence FROM item_tags WHERE item_id = ? "
        "AND tag_id = ?",
        {store::sqlitedb::Value(item), store::sqlitedb::Value(tag)});
    if (!rows || rows->rows.empty()) return {"", "", 0};
    const auto& r = rows->rows[0];
    return {store::sqlitedb::AsString(r[0]), store::sqlitedb::AsString(r[1]),
            store::sqlitedb::AsFloat(r[2])};
  }
  Ids fileTagNames() {
    Ids out;
    auto j = core::ParseJSON(libtest::ReadAll(dir_ + "/tags.json"));
    if (!j || !j->contains("tags")) return out;
    for (const auto& t : (*j)["tags"]) out.push_back(t["name"]);
    return out;
  }
};

TEST_F(TagsTest, TaggingWithAnExistingNameInOtherCaseMakesNoTag) {
  Tag cat = create("cat");
  takeEvents();
  ASSERT_TRUE(TagItems(*lib_, kCtx, {"I1"}, {"Cat"}, "user"));
  EXPECT_EQ(queryInt("SELECT count(*) FROM tags"), 1);
  EXPECT_EQ(link("I1", cat.ID),
            std::make_tuple(std::string("user"), std::string("accepted"), 1.0));
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].What, "items");
  EXPECT_EQ(events[0].IDs, Ids{"I1"});
  auto tags = ItemTags(*lib_, kCtx, "I1");
  ASSERT_TRUE(tags);
  ASSERT_EQ(tags->size(), 1u);
  EXPECT_EQ((*tags)[0].Tag.Name, "cat");
}

TEST_F(TagsTest, TaggingWithANewNameAnnouncesMadeTagsAndWritesTheFile) {
  create("éclair");
  takeEvents();
  ASSERT_TRUE(TagItems(*lib_, kCtx, {"I1", "I2"}, {"Éclair", "  "}, "user"));
  // Letters outside ASCII compare exactly: a second tag.
  EXPECT_EQ(queryInt("SELECT count(*) FROM tags"), 2);
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].What, "items");
  EXPECT_EQ(events[0].IDs, (Ids{"I1", "I2"}));
  EXPECT_EQ(events[1].What, "tags");
  EXPECT_TRUE(events[1].Made);
  Ids names = fileTagNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "Éclair"), names.end());

  // A line break becomes a space; a long name is cut to 255 characters,
  // and the cut is logged once.
  {
    libtest::LogCapture log;
    ASSERT_TRUE(
        TagItems(*lib_, kCtx, {"I1"}, {"a\nb", std::string(300, 'x')}, "user"));
    EXPECT_EQ(log.Count("library: tag name of 300 bytes cut to 255 "
                        "characters"),
              1);
  }
  EXPECT_TRUE(TagByName(*lib_, kCtx, "a b"));
  EXPECT_TRUE(TagByName(*lib_, kCtx, std::string(255, 'x')));
  auto missing = TagByName(*lib_, kCtx, "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
  EXPECT_EQ(missing.error().Message(), "tag \"nope\": not found");
}

TEST_F(TagsTest, TaggingWithOnlyBlankNamesStillRewritesTheItems) {
  for (const Ids& names : {Ids{" ", "\t\n"}, Ids{}}) {
    SCOPED_TRACE(names.size());
    std::filesystem::remove(itemFile("I2"));
    ASSERT_TRUE(TagItems(*lib_, kCtx, {"I2"}, names, "user"));
    EXPECT_EQ(queryInt("SELECT count(*) FROM item_tags"), 0);
    EXPECT_EQ(queryInt("SELECT count(*) FROM tags"), 0);
    EXPECT_TRUE(std::filesystem::exists(itemFile("I2")));
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].What, "items");
    EXPECT_EQ(events[0].IDs, Ids{"I2"});
  }
}

TEST_F(TagsTest, TaggingAndSuggestingUpdateExistingLinks) {
  Tag t = create("sky");
  struct Case {
    const char* name;
    const char* source;
    const char* state;
    double confidence;
    std::function<core::Result<void>()> op;
    std::tuple<std::string, std::string, double> want;
  };
  const Case kCases[] = {
      {"tag a rejected link",
       "ai",
       "rejected",
       0.5,
       [&] { return TagItems(*lib_, kCtx, {"I1"}, {"sky"}, "user"); },
       {"user", "accepted", 0.5}},
      {"tag an accepted link",
       "rule",
       "accepted",
       1,
       [&] { return TagItems(*lib_, kCtx, {"I1"}, {"sky"}, "user"); },
       {"rule", "accepted", 1}},
      {"suggest lower",
       "ai",
       "suggested",
       0.7,
       [&] {
         return Suggest(*lib_, kCtx, "I1", {{"sky", "vision", 0.4, ""}});
       },
       {"ai", "suggested", 0.7}},
      {"suggest higher",
       "ai",
       "suggested",
       0.7,
       [&] {
         return Suggest(*lib_, kCtx, "I1", {{"sky", "vision", 0.9, ""}});
       },
       {"ai", "suggested", 0.9}},
      {"suggest on accepted",
       "user",
       "accepted",
       1,
       [&] {
         return Suggest(*lib_, kCtx, "I1", {{"sky", "ai", 0.3, ""}});
       },
       {"user", "accepted", 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM item_tags");
    exec(
        "INSERT INTO item_tags (item_id, tag_id, source, state, confidence, "
        "created_at) VALUES ('I1', ?, ?, ?, ?, 1)",
        {t.ID, c.source, c.state, c.confidence});
    takeEvents();
    ASSERT_TRUE(c.op());
    EXPECT_EQ(link("I1", t.ID), c.want);
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].What, std::string(c.name).starts_with("suggest")
                                  ? "suggestions"
                                  : "items");
    EXPECT_EQ(events[0].IDs, Ids{"I1"});
  }
}

TEST_F(TagsTest, SuggestionMakesListedTagWithGloss) {
  ASSERT_TRUE(Suggest(*lib_, kCtx, "I1", {{"Sunset", "ai", 0.6, "sunset"}}));
  auto t = TagByName(*lib_, kCtx, "sunset");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->GlossEN, "sunset");
  EXPECT_EQ(queryInt("SELECT count(*) FROM suggestion_tags"), 1);
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].What, "suggestions");
  EXPECT_EQ(events[1].What, "tags");
  EXPECT_TRUE(events[1].Made);
  // Suggested again for another item: the gloss stays, no tag is made.
  ASSERT_TRUE(Suggest(*lib_, kCtx, "I2", {{"sunset", "ai", 0.6, "other"}}));
  EXPECT_EQ(TagByName(*lib_, kCtx, "sunset")->GlossEN, "sunset");
  EXPECT_EQ(takeEvents().size(), 1u);
  // A tag the user made is never listed, even when suggested later.
  Tag own = create("Beach");
  ASSERT_TRUE(Suggest(*lib_, kCtx, "I1", {{"beach", "ai", 0.6, "shore"}}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM suggestion_tags WHERE tag_id = ?",
                     {own.ID}),
            0);
  EXPECT_EQ(TagByName(*lib_, kCtx, "Beach")->GlossEN, "");
}

// A write whose keyword refresh fails changes nothing: not the tags, not the
// links, and it announces nothing.
TEST_F(TagsTest, AFailedKeywordRefreshLeavesTagsAndLinksAsTheyWere) {
  Tag dog = create("Dog");
  Tag cat = create("Cat");
  ASSERT_TRUE(TagItems(*lib_, kCtx, {"I1"}, {"Dog"}, "user"));
  ASSERT_TRUE(Suggest(*lib_, kCtx, "I2", {{"Dog", "ai", 0.5, ""}}));
  auto snapshot = [&] {
    auto rows = internal::Writer(*lib_).Query(
        kCtx,
        "SELECT (SELECT group_concat(id || name || color || updated_at, ',') "
        "FROM tags) || '|' || (SELECT group_concat(item_id || tag_id || "
        "source || state, ',') FROM item_tags) || '|' || (SELECT "
        "group_concat(id || tags_text, ',') FROM items)");
    return rows ? store::sqlitedb::AsString(rows->rows[0][0]) : "";
  };
  const std::string before = snapshot();
  exec(
      "CREATE TEMP TRIGGER refresh_fails BEFORE UPDATE OF tags_text ON "
      "main.items BEGIN SELECT RAISE(ABORT, 'refresh failed'); END");
  takeEvents();
  struct Case {
    const char* name;
    std::function<core::Result<void>()> op;
  };
  const Case kCases[] = {
      {"rename",
       [&] { return UpdateTag(*lib_, kCtx, dog.ID, {.Name = "Hound"}); }},
      {"delete", [&] { return DeleteTag(*lib_, kCtx, dog.ID); }},
      {"tag with a new name",
       [&] { return TagItems(*lib_, kCtx, {"I1"}, {"Wolf"}, "user"); }},
      {"accept",
       [&] { return SetTagState(*lib_, kCtx, "I2", dog.ID, "accepted"); }},
      {"untag", [&] { return UntagItems(*lib_, kCtx, {"I1"}, {dog.ID}); }},
      {"merge", [&] { return MergeTags(*lib_, kCtx, cat.ID, {dog.ID}); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    core::Result<void> r = c.op();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Message().find("refresh failed"), std::string::npos)
        << r.error().Message();
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(takeEvents().empty());
  }
}

TEST_F(TagsTest, RefusedChangesWriteAndAnnounceNothing) {
  Tag dog = create("Dog");
  create("Cat");
  ASSERT_TRUE(TagItems(*lib_, kCtx, {"I1"}, {"Dog"}, "user"));
  takeEvents();
  struct Case {
    const char* name;
    std::function<core::Result<void>()> op;
    const core::Error* want;
  };
  const Case kCases[] = {
      {"create empty",
       [&] { return voided(CreateTag(*lib_, kCtx, Tag{.Name = " \n"})); },
       &core::ErrInvalidRequest},
      {"create taken",
       [&] { return voided(CreateTag(*lib_, kCtx, Tag{.Name = "dog"})); },
       &core::ErrAlreadyExists},
      {"rename onto other case",
       [&] { return UpdateTag(*lib_, kCtx, dog.ID, {.Name = "cat"}); },
       &core::ErrAlreadyExists},
      {"rename empty",
       [&] { return UpdateTag(*lib_, kCtx, dog.ID, {.Name = "\t"}); },
       &core::ErrInvalidRequest},
      {"update unknown",
       [&] { return UpdateTag(*lib_, kCtx, "nope", {.Color = "red"}); },
       &core::ErrNotFound},
      {"group unknown",
       [&] { return UpdateTag(*lib_, kCtx, dog.ID, {.GroupID = "nope"}); },
       &core::ErrInvalidRequest},
      {"create in unknown group",
       [&] {
         return voided(
             CreateTag(*lib_, kCtx, Tag{.Name = "Fox", .GroupID = "nope"}));
       },
       &core::ErrInvalidRequest},
      {"delete unknown", [&] { return DeleteTag(*lib_, kCtx, "nope"); },
       &core::ErrNotFound},
      {"state of missing link",
       [&] { return SetTagState(*lib_, kCtx, "I2", dog.ID, "accepted"); },
       &core::ErrNotFound},
      {"bad state",
       [&] { return SetTagState(*lib_, kCtx, "I1", dog.ID, "maybe"); },
       &core::ErrInvalidRequest},
      {"empty update", [&] { return UpdateTag(*lib_, kCtx, dog.ID, {}); },
       nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    core::Result<void> r = c.op();
    if (c.want == nullptr) {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(core::Is(r.error(), *c.want)) << r.error().Message();
    }
    EXPECT_TRUE(takeEvents().empty());
  }
  EXPECT_EQ(TagByName(*lib_, kCtx, "dog")->Name, "Dog");
  EXPECT_EQ(std::get<1>(link("I1", dog.ID)), "accepted");
}

TEST_F(TagsTest, RenameAndDeleteReachTheItems) {
  Tag dog = create("Dog");
  ASSERT_TRUE(TagItems(*lib_, kCtx, {"I1"}, {"Dog"}, "user"));
  takeEvents();
  ASSERT_TRUE(UpdateTag(*lib_, kCtx, dog.ID, {.Name = "Hound"}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM items WHERE id = 'I1' AND "
                     "tags_text LIKE '%Hound%'"),
            1);
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].What, "tags");

  ASSERT_TRUE(DeleteTag(*lib_, kCtx, dog.ID));
  EXPECT_EQ(queryInt("SELECT count(*) FROM item_tags"), 0);
  EXPECT_EQ(queryInt("SELECT count(*) FROM items WHERE id = 'I1' AND "
                     "tags_text LIKE '%Hound%'"),
            0);
  events = takeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(fileTagNames().empty());
}

TEST_F(TagsTest, ItemTagsListAcceptedThenRejectedThenSuggested) {
  Tag b = create("b"), a = create("A"), c = create("c");
  exec(
      "INSERT INTO item_tags (item_id, tag_id, source, state, confidence, "
      "created_at) VALUES ('I1', ?, 'user', 'accepted', 1, 1), ('I1', ?, "
      "'ai', 'suggested', 0.5, 2), ('I1', ?, 'ai', 'rejected', 0.5, 3)",
      {b.ID, a.ID, c.ID});
  auto tags = ItemTags(*lib_, kCtx, "I1");
  ASSERT_TRUE(tags);
  Ids names;
  for (const auto& t : *tags) names.push_back(t.Tag.Name);
  EXPECT_EQ(names, (Ids{"b", "c", "A"}));
  EXPECT_EQ((*tags)[1].State, "rejected");
  EXPECT_EQ((*tags)[2].Confidence, 0.5);

  ASSERT_TRUE(UntagItems(*lib_, kCtx, {"I1", "I2"}, {b.ID, a.ID}));
  tags = ItemTags(*lib_, kCtx, "I1");
  ASSERT_EQ(tags->size(), 1u);
}

}  // namespace
}  // namespace lumbra::library
