// Import sources, their mappings, and the organisation an import brings:
// folders, tag groups and stars.
#include "library/ingest/import_sources.h"
#include "library/ingest/import_organise.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format.h"
#include "library/catalogue/folders.h"
#include "library/catalogue/tag_groups.h"
#include "library/ingest/ingest_testing_test.h"
#include "library/testing_test.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using libtest::kIngestCtx;

class ImportSourcesTest : public libtest::IngestTest {
 protected:
  ImportSource Use(const std::string& path, const std::string& name,
                   const std::string& storage = "managed") {
    auto s = UseImportSource(L(), kIngestCtx, "eagle", path, name, storage);
    EXPECT_TRUE(s) << s.error().Message();
    return s ? *s : ImportSource{};
  }
  std::vector<ImportMapping> Mappings(int n, int bad_at = -1) {
    std::vector<ImportMapping> out;
    for (int i = 0; i < n; ++i) {
      ImportMapping m;
      // The schema allows only the known kinds: a mapping of another kind
      // fails its slice.
      m.Kind = i == bad_at ? "nonsense" : "item";
      m.ExtID = core::Sprintf("ext-%04d", i);
      m.KovID = core::Sprintf("kov-%04d", i);
      out.push_back(m);
    }
    return out;
  }
};

TEST_F(ImportSourcesTest, OneSourcePerFolderWhateverItsSpelling) {
  std::string folder = root_ + "/Eagle Library.library";
  ImportSource first = Use(folder + "/", "Eagle");
  EXPECT_EQ(first.Path, folder);
  EXPECT_EQ(first.State, "{}");
  Advance(std::chrono::seconds(1));
  ImportSource second = Use(folder, "Eagle again", "linked");
  EXPECT_EQ(second.ID, first.ID);
  EXPECT_EQ(second.Name, "Eagle again");
  EXPECT_EQ(second.Storage, "linked");
  EXPECT_EQ(second.CreatedAt, first.CreatedAt);
  EXPECT_GT(second.UpdatedAt, first.UpdatedAt);

  auto at = ImportSourceAt(L(), kIngestCtx, "eagle", folder + "/./");
  ASSERT_TRUE(at) << at.error().Message();
  ASSERT_TRUE(at->has_value());
  EXPECT_EQ((*at)->ID, first.ID);
  auto none = ImportSourceAt(L(), kIngestCtx, "pack", folder);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  auto bad = UseImportSource(L(), kIngestCtx, "eagle", folder, "x", "cloud");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(core::Is(bad.error(), core::ErrInvalidRequest));
  EXPECT_EQ(bad.error().Message(),
            "import source: storage \"cloud\": invalid request");
}

TEST_F(ImportSourcesTest, SourcesListNewestFirstAndKeepTheirState) {
  ImportSource a = Use(root_ + "/a", "A");
  Advance(std::chrono::seconds(1));
  ImportSource b = Use(root_ + "/b", "B");
  Advance(std::chrono::seconds(1));
  ASSERT_TRUE(SetImportSourceState(L(), kIngestCtx, a.ID, R"({"last":3})"));
  auto all = ImportSources(L(), kIngestCtx);
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].ID, a.ID);
  EXPECT_EQ((*all)[0].State, R"({"last":3})");
  EXPECT_EQ((*all)[1].ID, b.ID);
  ASSERT_TRUE(SetImportSourceState(L(), kIngestCtx, a.ID, "  "));
  auto again = ImportSourceAt(L(), kIngestCtx, "eagle", root_ + "/a");
  ASSERT_TRUE(again && again->has_value());
  EXPECT_EQ((*again)->State, "{}");
}

TEST_F(ImportSourcesTest, DeletingASourceTakesItsMappings) {
  ImportSource s = Use(root_ + "/lib", "L");
  ASSERT_TRUE(SetImportMappings(L(), kIngestCtx, s.ID, Mappings(3)));
  auto read = ImportMappings(L(), kIngestCtx, s.ID, "item");
  ASSERT_TRUE(read) << read.error().Message();
  ASSERT_EQ(read->size(), 3u);
  const ImportMapping& m = read->at("ext-0001");
  EXPECT_EQ(m.KovID, "kov-0001");
  EXPECT_EQ(m.Status, "ok");
  EXPECT_EQ(m.Base, "{}");
  ASSERT_TRUE(DeleteImportSource(L(), kIngestCtx, s.ID));
  EXPECT_EQ(Count("SELECT count(*) FROM import_map"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM import_sources"), 0);
}

// 450 mappings go in as slices of 200, 200 and 50, each its own
// transaction: a bad mapping fails its slice alone, the slices before it
// stay.
TEST_F(ImportSourcesTest, MappingsGoInSlicesOfTwoHundred) {
  struct Case {
    int bad_at;     // -1: none
    int64_t stays;  // rows written
  };
  const Case kCases[] = {{-1, 450}, {0, 0}, {199, 0}, {200, 200},
                         {399, 200}, {400, 400}, {449, 400}};
  for (const Case& c : kCases) {
    ImportSource s = Use(root_ + "/lib-" + std::to_string(c.bad_at), "L");
    auto r = SetImportMappings(L(), kIngestCtx, s.ID, Mappings(450, c.bad_at));
    EXPECT_EQ(r.has_value(), c.bad_at < 0) << c.bad_at;
    if (!r) {
      EXPECT_TRUE(r.error().Message().starts_with("import map: "))
          << r.error().Message();
      EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest));
    }
    EXPECT_EQ(Count("SELECT count(*) FROM import_map WHERE source_id = ?",
                    {s.ID}),
              c.stays)
        << c.bad_at;
  }
}

TEST_F(ImportSourcesTest, AMappingWrittenAgainTakesTheNewValues) {
  ImportSource s = Use(root_ + "/lib", "L");
  ImportMapping m{"folder", "F1", "K1", "", 7, "  {\"name\":\"a\"}  "};
  ASSERT_TRUE(SetImportMappings(L(), kIngestCtx, s.ID, {m}));
  m.KovID = "K2";
  m.Status = "failed";
  m.Modified = 9;
  m.Base = "";
  ASSERT_TRUE(SetImportMappings(L(), kIngestCtx, s.ID, {m}));
  auto read = ImportMappings(L(), kIngestCtx, s.ID, "folder");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at("F1"),
            (ImportMapping{"folder", "F1", "K2", "failed", 9, "{}"}));
}

TEST_F(ImportSourcesTest, ImportedFoldersFindTheirParents) {
  Folder outer;
  outer.Name = "Outer";
  auto made = CreateFolder(L(), kIngestCtx, outer);
  ASSERT_TRUE(made) << made.error().Message();
  Folder child1{.ID = "C1", .ParentID = made->ID, .Name = "one"};
  Folder child2{.ID = "C2", .ParentID = made->ID, .Name = "two"};
  Folder orphan{.ID = "O1", .ParentID = "P1", .Name = "before its parent"};
  Folder parent{.ID = "P1", .Name = std::string("\x01\x02\x7f", 3)};
  Folder late{.ID = "L1", .ParentID = "P1", .Name = "after its parent"};
  Folder fresh{.Name = "no id"};
  ImportSource s = Use(root_ + "/lib", "L");
  ASSERT_TRUE(AddImportedFolders(
      L(), kIngestCtx, s.ID, {child1, child2, orphan, parent, late, fresh},
      {{"folder", "x1", "C1", "", 0, ""}}));
  auto rows = Rows(
      "SELECT id, ifnull(parent_id, ''), position, name FROM folders "
      "ORDER BY id");
  std::map<std::string, std::tuple<std::string, int64_t, std::string>> got;
  for (const auto& row : rows) {
    got[sqlitedb::AsString(row[0])] = {sqlitedb::AsString(row[1]),
                                       sqlitedb::AsInt(row[2]),
                                       sqlitedb::AsString(row[3])};
  }
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got["C1"], std::make_tuple(made->ID, int64_t{0}, "one"));
  EXPECT_EQ(got["C2"], std::make_tuple(made->ID, int64_t{1}, "two"));
  // The top level held Outer at 0: the orphan, the parent and the new one
  // follow it.
  EXPECT_EQ(got["O1"], std::make_tuple("", int64_t{1}, "before its parent"));
  EXPECT_EQ(got["P1"], std::make_tuple("", int64_t{2}, "—"));
  EXPECT_EQ(got["L1"], std::make_tuple("P1", int64_t{0}, "after its parent"));
  EXPECT_EQ(Count("SELECT count(*) FROM import_map WHERE kov_id = 'C1'"), 1);
  EXPECT_NE(libtest::ReadAll(L().Dir() + "/folders.json").find("\"P1\""),
            std::string::npos);
  auto events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().What, "folders");
}

TEST_F(ImportSourcesTest, GroupingLeavesGroupedTagsAndStarringMakesTags) {
  auto g1 = CreateTagGroup(L(), kIngestCtx, "People", "");
  auto g2 = CreateTagGroup(L(), kIngestCtx, "Places", "");
  ASSERT_TRUE(g1 && g2);
  ASSERT_TRUE(GroupTags(L(), kIngestCtx, g1->ID, {"anna"}, false));
  ASSERT_TRUE(GroupTags(L(), kIngestCtx, g2->ID, {"Anna", "berlin"}, true));
  EXPECT_EQ(Text("SELECT group_id FROM tags WHERE name = 'anna'"), g1->ID);
  EXPECT_EQ(Text("SELECT group_id FROM tags WHERE name = 'berlin'"), g2->ID);

  ASSERT_TRUE(StarTags(L(), kIngestCtx, {"berlin", "cairo"}, true));
  EXPECT_EQ(Count("SELECT count(*) FROM tags WHERE starred = 1"), 2);
  ASSERT_TRUE(StarTags(L(), kIngestCtx, {"BERLIN", "nowhere"}, false));
  EXPECT_EQ(Count("SELECT count(*) FROM tags WHERE starred = 1"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM tags WHERE name = 'nowhere'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM tags"), 3);
  EXPECT_NE(libtest::ReadAll(L().Dir() + "/tags.json").find("cairo"),
            std::string::npos);
}

}  // namespace
}  // namespace lumbra::library
