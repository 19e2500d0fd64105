#include "library/catalogue/tag_groups.h"
#include "library/catalogue/tag_groups_internal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "library/catalogue/listing.h"
#include "library/library_internal.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "library/catalogue/tags.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using Ids = std::vector<std::string>;

class TagGroupsTest : public fixture::LibraryTest {
 protected:
  void SetUp() override {
    fixture::LibraryTest::SetUp();
    for (const char* id : {"I1", "I2", "I3"}) insert(plain(id));
    takeEvents();
  }
  std::string tag(const std::string& name) {
    Tag t;
    t.Name = name;
    auto made = CreateTag(*lib_, kCtx, t);
    EXPECT_TRUE(made);
    return made ? made->ID : "";
  }
  void link(const std::string& item, const std::string& tag,
            const std::string& source, const std::string& state, double conf,
            int64_t at) {
    exec("INSERT INTO item_tags (item_id, tag_id, source, state, confidence, "
         "created_at) VALUES (?, ?, ?, ?, ?, ?)",
         {item, tag, source, state, conf, at});
  }
  std::string row(const std::string& item, const std::string& tag) {
    auto rows = internal::Writer(*lib_).Query(
        kCtx,
        "SELECT source || ' ' || state || ' ' || confidence || ' ' || "
        "created_at FROM item_tags WHERE item_id = ? AND tag_id = ?",
        {item, tag});
    if (!rows || rows->rows.empty()) return "";
    return store::sqlitedb::AsString(rows->rows[0][0]);
  }
};

TEST_F(TagGroupsTest, GroupsArePlacedLastAndNamesAreExact) {
  auto a = CreateTagGroup(*lib_, kCtx, "Travel", "blue");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Position, 0);
  auto b = CreateTagGroup(*lib_, kCtx, "travel", "");
  ASSERT_TRUE(b);
  auto again = CreateTagGroup(*lib_, kCtx, "Travel", "");
  ASSERT_FALSE(again);
  EXPECT_TRUE(core::Is(again.error(), core::ErrAlreadyExists));
  auto empty = CreateTagGroup(*lib_, kCtx, " ", "");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(core::Is(empty.error(), core::ErrInvalidRequest));
  exec("UPDATE tag_groups SET position = 5 WHERE id = ?", {b->ID});
  auto c = CreateTagGroup(*lib_, kCtx, "Food", "");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Position, 6);

  std::string t = tag("Paris");
  ASSERT_TRUE(UpdateTag(*lib_, kCtx, t, {.GroupID = b->ID}));
  takeEvents();
  ASSERT_TRUE(UpdateTagGroup(*lib_, kCtx, b->ID, std::nullopt, std::nullopt));
  EXPECT_TRUE(takeEvents().empty());
  auto missing = UpdateTagGroup(*lib_, kCtx, "nope", "X", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));

  ASSERT_TRUE(DeleteTagGroup(*lib_, kCtx, b->ID));
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].What, "tags");
  auto groups = TagGroups(*lib_, kCtx);
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_EQ((*groups)[1].Position, 6);  // the gap stays
  EXPECT_TRUE(TagByName(*lib_, kCtx, "Paris")->GroupID.empty());
  EXPECT_NE(libtest::ReadAll(dir_ + "/tags.json").find("Food"),
            std::string::npos);
}

TEST_F(TagGroupsTest, MergingKeepsTheBestLinkPerItem) {
  struct Link {
    const char* tag;  // "T" target, "M" or "N" merged
    const char* source;
    const char* state;
    double conf;
    int64_t at;
  };
  struct Case {
    const char* name;
    std::vector<Link> links;
    std::string want;
  };
  const Case kCases[] = {
      {"rejected target, accepted merged",
       {{"T", "user", "rejected", 1, 1}, {"M", "ai", "accepted", 0.6, 2}},
       "ai accepted 0.6 1"},
      {"user target kept over ai",
       {{"T", "user", "accepted", 1, 1}, {"M", "ai", "accepted", 0.6, 2}},
       "user accepted 1.0 1"},
      {"accepted newer beats suggested older",
       {{"M", "ai", "suggested", 0.9, 1}, {"N", "rule", "accepted", 1, 2}},
       "rule accepted 1.0 2"},
      {"equal states keep the target",
       {{"T", "ai", "suggested", 0.3, 1}, {"M", "ai", "suggested", 0.8, 2}},
       "ai suggested 0.3 1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM tags");
    std::map<std::string, std::string> ids{
        {"T", tag("target")}, {"M", tag("m")}, {"N", tag("n")}};
    for (const auto& l : c.links) {
      link("I1", ids[l.tag], l.source, l.state, l.conf, l.at);
    }
    takeEvents();
    ASSERT_TRUE(MergeTags(*lib_, kCtx, ids["T"], {ids["M"], ids["N"]}));
    EXPECT_EQ(row("I1", ids["T"]), c.want);
    EXPECT_EQ(queryInt("SELECT count(*) FROM tags"), 1);
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 2u);
  }
}

TEST_F(TagGroupsTest, MergingMovesLinksExceptOfUntouchedItems) {
  std::string t = tag("cat"), m = tag("kitty");
  link("I1", m, "user", "accepted", 1, 1);
  link("I2", m, "user", "accepted", 1, 1);
  link("I3", m, "user", "accepted", 1, 1);
  exec("INSERT INTO suggestion_tags (tag_id) VALUES (?)", {t});
  takeEvents();
  ASSERT_TRUE(MergeTags(*lib_, kCtx, t, {t}));
  ASSERT_TRUE(MergeTags(*lib_, kCtx, t, {}));
  EXPECT_TRUE(takeEvents().empty());

  ASSERT_TRUE(mergeTagsExcept(*lib_, kCtx, t, {m}, {"I3"}));
  EXPECT_EQ(row("I1", t), "user accepted 1.0 1");
  EXPECT_EQ(row("I2", t), "user accepted 1.0 1");
  EXPECT_EQ(row("I3", t), "");
  EXPECT_EQ(row("I3", m), "user accepted 1.0 1");
  EXPECT_EQ(queryInt("SELECT count(*) FROM tags"), 2);
  EXPECT_EQ(queryInt("SELECT count(*) FROM suggestion_tags"), 0);
  EXPECT_EQ(queryInt("SELECT count(*) FROM items WHERE tags_text LIKE "
                     "'%cat%'"),
            2);
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 2u);

  ASSERT_TRUE(MergeTags(*lib_, kCtx, t, {m}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM tags"), 1);
  EXPECT_EQ(queryInt("SELECT count(*) FROM item_tags WHERE tag_id = ?", {t}),
            3);
}

TEST_F(TagGroupsTest, MergingIntoAMissingTagKeepsTheTags) {
  std::string m = tag("kitty"), n = tag("unused");
  link("I1", m, "user", "accepted", 1, 1);
  takeEvents();
  auto r = MergeTags(*lib_, kCtx, "01HNOSUCHTAG0000000000000", {m, n});
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrNotFound));
  EXPECT_EQ(queryInt("SELECT count(*) FROM tags"), 2);
  EXPECT_EQ(row("I1", m), "user accepted 1.0 1");
  EXPECT_TRUE(takeEvents().empty());
}

// A merge that moves no link still makes the target the user's tag, and the
// cached tag listing must show it so.
TEST_F(TagGroupsTest, MergingThatMovesNoLinkRefreshesTheTargetsMarks) {
  struct Case {
    const char* name;
    bool merged_exists;  // else the merged id names no tag
  };
  const Case kCases[] = {{"merged tag held by an untouched item only", true},
                         {"merged id naming no tag", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM tags");
    std::string t = tag("sky"), m = c.merged_exists ? tag("heaven") : "NOTAG";
    exec("INSERT INTO suggestion_tags (tag_id) VALUES (?)", {t});
    if (c.merged_exists) link("I2", m, "user", "accepted", 1, 1);
    auto mark = [&]() -> std::optional<bool> {
      auto tags = Tags(*lib_, kCtx);
      if (!tags) return std::nullopt;
      for (const Tag& x : *tags) {
        if (x.ID == t) return x.Suggestion || x.OnlySuggested;
      }
      return std::nullopt;
    };
    ASSERT_EQ(mark(), true);
    ASSERT_TRUE(mergeTagsExcept(*lib_, kCtx, t, {m}, {"I2"}));
    EXPECT_EQ(queryInt("SELECT count(*) FROM suggestion_tags"), 0);
    EXPECT_EQ(mark(), false);
  }
}

}  // namespace
}  // namespace lumbra::library
