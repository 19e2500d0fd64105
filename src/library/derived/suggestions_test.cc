#include "library/derived/suggestions.h"
#include "library/derived/suggestions_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/derived/review_fixture_test.h"
#include "library/library_internal.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using fixture::ms;
using Ids = std::vector<std::string>;
namespace sqlitedb = store::sqlitedb;

// "<item>:<folder or field=value>:<state>" of each suggestion, in order.
Ids brief(const std::vector<FolderSuggestion>& list) {
  Ids out;
  for (const auto& s : list)
    out.push_back(s.Item + ":" + s.Folder + ":" + s.State);
  return out;
}
Ids brief(const std::vector<FieldSuggestion>& list) {
  Ids out;
  for (const auto& s : list) {
    out.push_back(s.Item + ":" + s.Field + "=" + s.Value + ":" + s.State);
  }
  return out;
}

class SuggestionsTest : public fixture::DerivedTest {
 protected:
  void SetUp() override {
    fixture::DerivedTest::SetUp();
    for (const char* id : {"I1", "I2"}) insert(plain(id));
    for (const char* id : {"F1", "F2", "F3"}) folder(id);
    takeEvents();
  }
  void folder(const std::string& id, const std::string& auto_tags = "[]") {
    exec(
        "INSERT INTO folders (id, name, auto_tags, created_at, updated_at) "
        "VALUES (?, ?, ?, 1, 1)",
        {id, "Folder " + id, auto_tags});
  }
  Ids folderStates(const std::string& item) {
    auto list = FolderSuggestions(*lib_, kCtx, item, "");
    EXPECT_TRUE(list) << list.error().Message();
    Ids out = list ? brief(*list) : Ids{};
    std::sort(out.begin(), out.end());
    return out;
  }
  Ids fieldStates(const std::string& item) {
    auto list = FieldSuggestions(*lib_, kCtx, item, "", "");
    EXPECT_TRUE(list) << list.error().Message();
    Ids out = list ? brief(*list) : Ids{};
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(SuggestionsTest, SuggestingFoldersKeepsDecisionsAndMemberships) {
  exec(
      "INSERT INTO item_folders (item_id, folder_id, added_at) VALUES "
      "('I1', 'F3', 1)");
  ASSERT_TRUE(
      SuggestFolders(*lib_, kCtx, "I1",
                     {{"F1", 0.9}, {"F2", 0.8}, {"F3", 0.7}, {"nope", 0.6}}));
  EXPECT_EQ(folderStates("I1"), (Ids{"I1:F1:suggested", "I1:F2:suggested"}));
  EXPECT_EQ(eventBriefs(), Ids{"suggestions I1"});
  EXPECT_FALSE(libtest::Exists(itemFile("I1")));

  // The rejected F1 is not suggested again; the pending F2 goes.
  ASSERT_TRUE(SetFolderSuggestionState(*lib_, kCtx, "I1", "F1", "rejected"));
  now_ = ms(fixture::kNowMS + 1000);
  ASSERT_TRUE(SuggestFolders(*lib_, kCtx, "I1", {{"F1", 0.99}}));
  EXPECT_EQ(folderStates("I1"), Ids{"I1:F1:rejected"});
  EXPECT_EQ(queryInt("SELECT created_at FROM folder_suggestions"),
            fixture::kNowMS);

  // An empty map clears only the pending ones.
  ASSERT_TRUE(SuggestFolders(*lib_, kCtx, "I1", {{"F2", 0.5}}));
  ASSERT_TRUE(SuggestFolders(*lib_, kCtx, "I1", {}));
  EXPECT_EQ(folderStates("I1"), Ids{"I1:F1:rejected"});
}

TEST_F(SuggestionsTest, ListingsLeaveOutArchivedAndTrashedItems) {
  Item trashed = plain("I3");
  trashed.DeletedAt = ms(5);
  Item archived = plain("I4");
  archived.ArchivedAt = ms(5);
  insert(trashed);
  insert(archived);
  for (const char* id : {"I1", "I2", "I3", "I4"}) {
    ASSERT_TRUE(SuggestFolders(*lib_, kCtx, id, {{"F1", 0.5}}));
    ASSERT_TRUE(
        SuggestFields(*lib_, kCtx, id, {{.Field = "title", .Value = "T"}}));
  }
  ASSERT_TRUE(SetFolderSuggestionState(*lib_, kCtx, "I2", "F1", "rejected"));

  struct Case {
    std::string item, state;
    Ids want;
  };
  const Case kCases[] = {
      {"", "", {"I1:F1:suggested", "I2:F1:rejected"}},
      {"", "suggested", {"I1:F1:suggested"}},
      {"I2", "", {"I2:F1:rejected"}},
      {"I3", "", {}},
  };
  for (const Case& c : kCases) {
    auto list = FolderSuggestions(*lib_, kCtx, c.item, c.state);
    ASSERT_TRUE(list);
    Ids got = brief(*list);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want) << c.item << "/" << c.state;
  }
  auto fields = FieldSuggestions(*lib_, kCtx, "", "title", "suggested");
  ASSERT_TRUE(fields);
  Ids got = brief(*fields);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Ids{"I1:title=T:suggested", "I2:title=T:suggested"}));
}

TEST_F(SuggestionsTest, FolderSuggestionsListNewestThenBestFirst) {
  ASSERT_TRUE(SuggestFolders(*lib_, kCtx, "I1", {{"F1", 0.2}, {"F2", 0.9}}));
  now_ = ms(fixture::kNowMS + 1);
  ASSERT_TRUE(SuggestFolders(*lib_, kCtx, "I2", {{"F1", 0.1}}));
  auto list = FolderSuggestions(*lib_, kCtx, "", "");
  ASSERT_TRUE(list);
  EXPECT_EQ(brief(*list),
            (Ids{"I2:F1:suggested", "I1:F2:suggested", "I1:F1:suggested"}));
  EXPECT_EQ((*list)[0].At, ms(fixture::kNowMS + 1));
  EXPECT_DOUBLE_EQ((*list)[1].Score, 0.9);
}

TEST_F(SuggestionsTest, DecidingOneFolderSuggestion) {
  folder("F4", R"(["from-folder"])");
  ASSERT_TRUE(SuggestFolders(*lib_, kCtx, "I1", {{"F1", 0.5}, {"F4", 0.5}}));
  takeEvents();

  auto bad = SetFolderSuggestionState(*lib_, kCtx, "I1", "F1", "suggested");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            "folder suggestion state \"suggested\": invalid request");
  auto missing = SetFolderSuggestionState(*lib_, kCtx, "I1", "F2", "accepted");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
  EXPECT_NE(missing.error().Message().find("folder suggestion F2 for I1"),
            std::string::npos)
      << missing.error().Message();
  EXPECT_EQ(queryInt("SELECT count(*) FROM item_folders"), 0);
  EXPECT_TRUE(eventBriefs().empty());

  ASSERT_TRUE(SetFolderSuggestionState(*lib_, kCtx, "I1", "F1", "rejected"));
  EXPECT_EQ(eventBriefs(), Ids{"suggestions I1"});

  // Accepted: the item is in the folder with the folder's auto tags, and the
  // item (not "suggestions") is announced; its sidecar names the folder.
  ASSERT_TRUE(SetFolderSuggestionState(*lib_, kCtx, "I1", "F4", "accepted"));
  EXPECT_EQ(queryInt("SELECT count(*) FROM item_folders WHERE item_id = 'I1' "
                     "AND folder_id = 'F4'"),
            1);
  EXPECT_EQ(queryInt("SELECT count(*) FROM item_tags x JOIN tags t ON t.id = "
                     "x.tag_id WHERE x.item_id = 'I1' AND t.name = "
                     "'from-folder' AND x.state = 'accepted'"),
            1);
  Ids events = eventBriefs();
  EXPECT_EQ(std::count(events.begin(), events.end(), "suggestions I1"), 0);
  EXPECT_EQ(std::count(events.begin(), events.end(), "items I1"), 2);
  EXPECT_NE(libtest::ReadAll(itemFile("I1")).find("\"F4\""), std::string::npos);
}

TEST_F(SuggestionsTest, SuggestingFieldsReplacesPendingValuesOfTheGivenFields) {
  ASSERT_TRUE(SuggestFields(*lib_, kCtx, "I1",
                            {{.Field = "title", .Value = "Old title"},
                             {.Field = "title", .Value = "Kept title"},
                             {.Field = "summary", .Value = "A summary."},
                             {.Field = "new_tag", .Value = "cats"}}));
  ASSERT_TRUE(SetFieldSuggestionState(*lib_, kCtx, "I1", "title", "Kept title",
                                      "rejected"));
  takeEvents();

  // A title and an empty summary: the summaries are cleared, the pending
  // titles replaced, the decided one kept; other fields stay.
  ASSERT_TRUE(
      SuggestFields(*lib_, kCtx, "I1",
                    {{.Field = "title", .Value = "New title", .ModelFP = "m2"},
                     {.Field = "title", .Value = "Kept title"},
                     {.Field = "summary", .Value = ""}}));
  EXPECT_EQ(fieldStates("I1"),
            (Ids{"I1:new_tag=cats:suggested", "I1:title=Kept title:rejected",
                 "I1:title=New title:suggested"}));
  EXPECT_EQ(eventBriefs(), Ids{"suggestions I1"});

  // No suggestions: nothing happens; a field the schema refuses fails whole.
  ASSERT_TRUE(SuggestFields(*lib_, kCtx, "I1", {}));
  EXPECT_TRUE(eventBriefs().empty());
  auto bad = SuggestFields(*lib_, kCtx, "I1",
                           {{.Field = "title", .Value = "Other"},
                            {.Field = "colour", .Value = "red"}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(core::Is(bad.error(), core::ErrInvalidRequest));
  EXPECT_EQ(fieldStates("I1").size(), 3u);
  EXPECT_TRUE(eventBriefs().empty());
}

TEST_F(SuggestionsTest, DecidingOneFieldSuggestionWritesOnlyItsState) {
  ASSERT_TRUE(SuggestFields(*lib_, kCtx, "I1",
                            {{.Field = "title", .Value = "Better name"}}));
  takeEvents();
  struct Case {
    std::string state;
    bool ok;
  };
  const Case kCases[] = {
      {"accepted", true}, {"suggested", true}, {"maybe", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.state);
    auto r = SetFieldSuggestionState(*lib_, kCtx, "I1", "title", "Better name",
                                     c.state);
    ASSERT_EQ(bool(r), c.ok);
    if (c.ok) {
      EXPECT_EQ(fieldStates("I1"), Ids{"I1:title=Better name:" + c.state});
      EXPECT_EQ(eventBriefs(), Ids{"suggestions I1"});
    } else {
      EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest));
      EXPECT_TRUE(eventBriefs().empty());
    }
  }
  // The value is not applied here.
  EXPECT_EQ(queryInt("SELECT count(*) FROM items WHERE name = 'Better name'"),
            0);
  auto missing =
      SetFieldSuggestionState(*lib_, kCtx, "I1", "title", "Other", "accepted");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
  EXPECT_NE(missing.error().Message().find("title suggestion \"Other\" for I1"),
            std::string::npos)
      << missing.error().Message();
}

}  // namespace
}  // namespace lumbra::library
