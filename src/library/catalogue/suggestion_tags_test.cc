#include "library/catalogue/suggestion_tags.h"
#include "library/catalogue/suggestion_tags_internal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/library_internal.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "library/catalogue/tags.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using Ids = std::vector<std::string>;

class SuggestionTagsTest : public fixture::LibraryTest {
 protected:
  void SetUp() override {
    fixture::LibraryTest::SetUp();
    for (const char* id : {"I1", "I2"}) insert(plain(id));
    takeEvents();
  }
  std::string suggest(const std::string& item, const std::string& name) {
    EXPECT_TRUE(Suggest(*lib_, kCtx, item, {{name, "ai", 0.5, ""}}));
    auto t = TagByName(*lib_, kCtx, name);
    return t ? t->ID : "";
  }
  int64_t tagCount() { return queryInt("SELECT count(*) FROM tags"); }
};

TEST_F(SuggestionTagsTest, RejectingTheOnlySuggestionDeletesTheTagAndDeclines) {
  std::string id = suggest("I1", "Sunset");
  takeEvents();
  ASSERT_TRUE(SetTagState(*lib_, kCtx, "I1", id, "rejected"));
  EXPECT_EQ(tagCount(), 0);
  auto declined = DeclinedTags(*lib_, kCtx, "I1");
  ASSERT_TRUE(declined);
  EXPECT_EQ(*declined, std::set<std::string>{"sunset"});
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].What, "items");
  EXPECT_EQ(events[1].What, "tags");
  EXPECT_EQ(events[2].What, "suggestions");
  EXPECT_EQ(events[2].IDs, Ids{"I1"});

  // The same name, in any case, stores nothing for that item...
  ASSERT_TRUE(Suggest(*lib_, kCtx, "I1", {{"SUNSET", "ai", 0.9, ""}}));
  EXPECT_EQ(tagCount(), 0);
  EXPECT_EQ(queryInt("SELECT count(*) FROM item_tags"), 0);
  // ...while another item still gets it, the tag made again.
  suggest("I2", "sunset");
  EXPECT_EQ(tagCount(), 1);
}

TEST_F(SuggestionTagsTest, TagsStillSuggestedTakenOrEditedStay) {
  struct Case {
    const char* name;
    std::function<void(const std::string& tag)> before;
  };
  const Case kCases[] = {
      {"still suggested to another item",
       [&](const std::string&) { suggest("I2", "Moon"); }},
      {"accepted on another item",
       [&](const std::string& tag) {
         suggest("I2", "Moon");
         ASSERT_TRUE(SetTagState(*lib_, kCtx, "I2", tag, "accepted"));
         ASSERT_TRUE(UntagItems(*lib_, kCtx, {"I2"}, {tag}));
       }},
      {"coloured",
       [&](const std::string& tag) {
         ASSERT_TRUE(UpdateTag(*lib_, kCtx, tag, {.Color = "red"}));
       }},
      {"renamed",
       [&](const std::string& tag) {
         ASSERT_TRUE(UpdateTag(*lib_, kCtx, tag, {.Name = "Moon"}));
       }},
      {"starred",
       [&](const std::string& tag) {
         ASSERT_TRUE(UpdateTag(*lib_, kCtx, tag, {.Starred = true}));
       }},
      {"grouped",
       [&](const std::string& tag) {
         exec(
             "INSERT OR IGNORE INTO tag_groups (id, name, created_at) "
             "VALUES ('G1', 'Sky', 1)");
         ASSERT_TRUE(UpdateTag(*lib_, kCtx, tag, {.GroupID = "G1"}));
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM tags");
    exec("DELETE FROM field_suggestions");
    std::string tag = suggest("I1", "Moon");
    c.before(tag);
    ASSERT_TRUE(SetTagState(*lib_, kCtx, "I1", tag, "rejected"));
    ASSERT_TRUE(PruneTags(*lib_, kCtx));
    EXPECT_EQ(tagCount(), 1);
  }
}

TEST_F(SuggestionTagsTest, PruningWithoutCandidatesDoesNothing) {
  std::string id = suggest("I1", "Star");
  takeEvents();
  ASSERT_TRUE(pruneTagsAmong(*lib_, kCtx, Ids{}));
  ASSERT_TRUE(PruneTags(*lib_, kCtx));  // still suggested
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(tagCount(), 1);

  // A listed tag without any item link goes and declines nothing.
  ASSERT_TRUE(UntagItems(*lib_, kCtx, {"I1"}, {id}));
  EXPECT_EQ(tagCount(), 0);
  EXPECT_TRUE(DeclinedTags(*lib_, kCtx, "I1")->empty());
}

// The probe runs without the lock and may see a candidate that another
// write takes before the locked step: that step then deletes nothing, but
// still rewrites tags.json and announces "tags".
TEST_F(SuggestionTagsTest, ATagTakenAfterTheProbeIsKept) {
  suggest("I1", "Rain");
  exec("UPDATE item_tags SET state = 'rejected'");
  // An open read on the reader keeps the probe's view from before the take.
  store::sqlitedb::Conn& reader = internal::Reader(*lib_, kCtx);
  ASSERT_TRUE(reader.Exec(kCtx, "BEGIN"));
  ASSERT_TRUE(reader.Query(kCtx, "SELECT count(*) FROM suggestion_tags"));
  ASSERT_TRUE(TagItems(*lib_, kCtx, {"I2"}, {"Rain"}, "user"));
  std::filesystem::remove(dir_ + "/tags.json");
  takeEvents();
  auto r = PruneTags(*lib_, kCtx);
  ASSERT_TRUE(reader.Exec(kCtx, "ROLLBACK"));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(tagCount(), 1);
  EXPECT_TRUE(DeclinedTags(*lib_, kCtx, "I1")->empty());
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/tags.json"));
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].What, "tags");
  EXPECT_FALSE(events[0].Made);
}

// The rejection stands in the database although the item's sidecar could
// not be written: the tag is pruned all the same and the failure returned.
TEST_F(SuggestionTagsTest, ARejectionIsPrunedWhenOnlyTheSidecarFailed) {
  std::string id = suggest("I1", "Fog");
  std::filesystem::remove_all(dir_ + "/items/I1");
  testutil::WriteFile(dir_ + "/items/I1", "in the way");
  takeEvents();
  auto r = SetTagState(*lib_, kCtx, "I1", id, "rejected");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("sidecars"), std::string::npos)
      << r.error().Message();
  EXPECT_EQ(tagCount(), 0);
  EXPECT_EQ(*DeclinedTags(*lib_, kCtx, "I1"), std::set<std::string>{"fog"});
}

TEST(DeclinedKeyTest, FoldsBeyondASCII) {
  EXPECT_EQ(declinedKey("  Éclair\n"), declinedKey("éclair"));
}

}  // namespace
}  // namespace lumbra::library
