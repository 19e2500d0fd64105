#include "library/catalogue/folders.h"
#include "library/catalogue/folders_internal.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json.h"
#include "library/catalogue/listing.h"
#include "library/sidecar/sidecar_fixture_test.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using Ids = std::vector<std::string>;

class FoldersTest : public fixture::LibraryTest {
 protected:
  Folder make(const std::string& name, const std::string& parent = "") {
    Folder f;
    f.Name = name;
    f.ParentID = parent;
    auto made = CreateFolder(*lib_, kCtx, f);
    EXPECT_TRUE(made) << made.error().Message();
    return made ? *made : Folder{};
  }
  core::Json foldersFile() {
    auto j = core::ParseJSON(libtest::ReadAll(dir_ + "/folders.json"));
    return j ? *j : core::Json();
  }
  // The ids of folders.json's folders, in file order.
  Ids fileIDs() {
    Ids out;
    core::Json j = foldersFile();
    if (!j.contains("folders")) return out;
    for (const auto& f : j["folders"]) out.push_back(f["id"]);
    return out;
  }
  int64_t position(const std::string& id) {
    return queryInt("SELECT position FROM folders WHERE id = ?", {id});
  }
};

// Every folder change rewrites folders.json and announces "folders"; the
// refused ones write and announce nothing.
TEST_F(FoldersTest, FolderChangesRewriteTheFileAndAnnounce) {
  Folder a = make("A");
  Folder b = make("B", a.ID);
  EXPECT_EQ(fileIDs(), (Ids{a.ID, b.ID}));
  takeEvents();

  struct Case {
    const char* name;
    std::function<core::Result<void>()> op;
    bool ok;
    const char* err_text;
  };
  const Case kCases[] = {
      {"rename", [&] { return UpdateFolder(*lib_, kCtx, a.ID, {.Name = "Alpha"}); },
       true, ""},
      {"sort only", [&] { return UpdateFolder(*lib_, kCtx, b.ID, {.Sort = "name:asc"}); },
       true, ""},
      {"move to top", [&] { return MoveFolder(*lib_, kCtx, b.ID, "", 0); }, true, ""},
      {"move into itself", [&] { return MoveFolder(*lib_, kCtx, a.ID, a.ID, 0); },
       false, "cannot move into itself"},
      {"empty name", [&] { return UpdateFolder(*lib_, kCtx, a.ID, {.Name = " \t"}); },
       false, "empty name"},
      {"unknown", [&] { return UpdateFolder(*lib_, kCtx, "01HNONE", {.Icon = "x"}); },
       false, "folder 01HNONE"},
      {"nothing given", [&] { return UpdateFolder(*lib_, kCtx, a.ID, {}); }, true, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string before = libtest::ReadAll(dir_ + "/folders.json");
    now_ += std::chrono::seconds(1);
    auto r = c.op();
    auto events = takeEvents();
    ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().Message());
    if (!c.ok) {
      EXPECT_NE(r.error().Message().find(c.err_text), std::string::npos)
          << r.error().Message();
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(libtest::ReadAll(dir_ + "/folders.json"), before);
      continue;
    }
    if (std::string(c.name) == "nothing given") {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].What, "folders");
    EXPECT_EQ(events[0].Library, lib_->ID());
    EXPECT_NE(libtest::ReadAll(dir_ + "/folders.json"), before);
  }
  auto alpha = FolderByID(*lib_, kCtx, a.ID);
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->Name, "Alpha");
  // A patch of only the sort key still stamps updated_at.
  now_ += std::chrono::seconds(1);
  ASSERT_TRUE(UpdateFolder(*lib_, kCtx, a.ID, {.Sort = "added"}));
  EXPECT_EQ(queryInt("SELECT updated_at FROM folders WHERE id = ?", {a.ID}),
            core::UnixMilli(now_));
  takeEvents();
  ASSERT_TRUE(MoveFolder(*lib_, kCtx, b.ID, a.ID, 0));
  takeEvents();
  std::string before = libtest::ReadAll(dir_ + "/folders.json");
  auto err = MoveFolder(*lib_, kCtx, a.ID, b.ID, 0);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Message(),
            "folder " + a.ID + ": cannot move into itself: invalid request");
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(libtest::ReadAll(dir_ + "/folders.json"), before);
  EXPECT_TRUE(core::Is(err.error(), core::ErrInvalidRequest));
}

TEST_F(FoldersTest, CreateNamesAndPositions) {
  Folder p = make("Parent");
  Folder one = make("One", p.ID);
  Folder two = make("Two", p.ID);
  EXPECT_EQ(one.Position, 0);
  EXPECT_EQ(two.Position, 1);
  ASSERT_TRUE(MoveFolder(*lib_, kCtx, one.ID, "", 99));
  EXPECT_EQ(make("Three", p.ID).Position, 2);

  Folder han = make("中文 相册");
  EXPECT_EQ(han.Pinyin, "zhongwenxiangce zwxc");
  EXPECT_EQ(make(std::string(300, 'x')).Name.size(), 255u);
  EXPECT_EQ(make("Parent").Name, "Parent");  // names need not be unique

  struct Case {
    const char* name;
    Folder f;
    const core::Error* err;
  };
  const Case kCases[] = {
      {"blank", {.Name = " \x01 "}, &core::ErrInvalidRequest},
      {"unknown parent", {.ParentID = "01HNOPARENT", .Name = "X"},
       &core::ErrInvalidRequest},
  };
  int64_t folders = queryInt("SELECT count(*) FROM folders");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = CreateFolder(*lib_, kCtx, c.f);
    ASSERT_FALSE(r);
    EXPECT_TRUE(core::Is(r.error(), *c.err)) << r.error().Message();
  }
  EXPECT_EQ(queryInt("SELECT count(*) FROM folders"), folders);
  auto missing = FolderByID(*lib_, kCtx, "01HNOPE");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "folder 01HNOPE: not found");
}

TEST_F(FoldersTest, MoveClampsAndNumbersTheNewSiblings) {
  Folder a = make("A"), b = make("B"), c = make("C");
  Folder d = make("D", a.ID);
  ASSERT_TRUE(MoveFolder(*lib_, kCtx, d.ID, "", -5));
  EXPECT_EQ(position(d.ID), 0);
  EXPECT_EQ(position(a.ID), 1);
  EXPECT_EQ(position(b.ID), 2);
  EXPECT_EQ(position(c.ID), 3);
  ASSERT_TRUE(MoveFolder(*lib_, kCtx, a.ID, c.ID, 7));
  EXPECT_EQ(position(a.ID), 0);
  EXPECT_EQ(position(b.ID), 2);  // old siblings keep their numbers
  auto r = MoveFolder(*lib_, kCtx, "01HNOFOLDER", "", 0);
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrNotFound));
}

TEST_F(FoldersTest, MembershipsTreeAndDelete) {
  for (const char* id : {"I1", "I2", "I3"}) insert(plain(id));
  Folder top = make("Top");
  Folder sub = make("Sub", top.ID);
  ASSERT_TRUE(UpdateFolder(*lib_, kCtx, top.ID,
                           {.AutoTags = std::vector<std::string>{
                                " sky ", "sky", "", "sea"}}));
  takeEvents();
  ASSERT_TRUE(AddToFolder(*lib_, kCtx, top.ID, {"I1", "I2"}));
  const std::string kAdded =
      "SELECT added_at FROM item_folders WHERE item_id = 'I1' AND folder_id = ?";
  int64_t added = queryInt(kAdded, {top.ID});
  // Added again: one membership with its first time, and the auto tags are
  // given again.
  exec("DELETE FROM item_tags WHERE item_id = 'I1'");
  now_ += std::chrono::seconds(5);
  ASSERT_TRUE(AddToFolder(*lib_, kCtx, top.ID, {"I1"}));
  EXPECT_EQ(queryInt(kAdded, {top.ID}), added);
  ASSERT_TRUE(AddToFolder(*lib_, kCtx, sub.ID, {"I3"}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM item_folders WHERE folder_id = ?",
                     {top.ID}),
            2);
  EXPECT_EQ(queryInt("SELECT count(*) FROM item_tags AS l JOIN tags AS t ON "
                     "t.id = l.tag_id WHERE l.item_id = 'I1' AND l.source = "
                     "'rule' AND l.state = 'accepted' AND t.name IN ('sky', "
                     "'sea')"),
            2);
  auto folders = ItemFolders(*lib_, kCtx, "I1");
  ASSERT_TRUE(folders);
  EXPECT_EQ(*folders, Ids{top.ID});
  EXPECT_TRUE(ItemFolders(*lib_, kCtx, "I9")->empty());
  EXPECT_NE(libtest::ReadAll(itemFile("I3")).find(sub.ID), std::string::npos);

  auto tree = FolderTree(*lib_, kCtx);
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->size(), 1u);
  EXPECT_EQ((*tree)[0].Count, 2);
  ASSERT_EQ((*tree)[0].Children.size(), 1u);
  EXPECT_EQ((*tree)[0].Children[0].ID, sub.ID);
  EXPECT_EQ((*tree)[0].Children[0].Count, 1);

  ASSERT_TRUE(RemoveFromFolder(*lib_, kCtx, top.ID, {"I2", "I9"}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM item_tags WHERE item_id = 'I2'"), 2);

  exec("UPDATE items SET deleted_at = 1 WHERE id = 'I3'");
  takeEvents();
  ASSERT_TRUE(DeleteFolder(*lib_, kCtx, top.ID));
  EXPECT_EQ(queryInt("SELECT count(*) FROM folders"), 0);
  EXPECT_EQ(queryInt("SELECT count(*) FROM items"), 3);
  EXPECT_EQ(libtest::ReadAll(itemFile("I3")).find(sub.ID), std::string::npos);
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].What, "folders");
  EXPECT_EQ(events[1].What, "items");
  EXPECT_EQ(events[1].IDs, (Ids{"I1", "I3"}));
  EXPECT_TRUE(fileIDs().empty());
  auto gone = DeleteFolder(*lib_, kCtx, top.ID);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(core::Is(gone.error(), core::ErrNotFound));
}

// Stored parents that form a loop (written by no operation here, but a
// database may hold them) hang no walk, lose no folder from folders.json,
// and moving a member out breaks the loop.
TEST_F(FoldersTest, LoopInStoredParents) {
  Folder a = make("A");
  Folder b = make("B", a.ID);
  Folder c = make("C");
  exec("UPDATE folders SET parent_id = ? WHERE id = ?", {b.ID, a.ID});
  ASSERT_TRUE(UpdateFolder(*lib_, kCtx, c.ID, {.Icon = "i"}));
  // The loop's folders follow the tree, by id.
  EXPECT_EQ(fileIDs(), (Ids{c.ID, a.ID, b.ID}));

  auto into = MoveFolder(*lib_, kCtx, a.ID, b.ID, 0);
  ASSERT_FALSE(into);
  EXPECT_TRUE(core::Is(into.error(), core::ErrInvalidRequest));
  ASSERT_TRUE(MoveFolder(*lib_, kCtx, a.ID, c.ID, 0));
  auto tree = FolderTree(*lib_, kCtx);
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->size(), 1u);
  ASSERT_EQ((*tree)[0].Children.size(), 1u);
  EXPECT_EQ((*tree)[0].Children[0].ID, a.ID);
  ASSERT_EQ((*tree)[0].Children[0].Children.size(), 1u);
  EXPECT_EQ((*tree)[0].Children[0].Children[0].ID, b.ID);

  // Deleting a member of a loop deletes the whole loop.
  exec("UPDATE folders SET parent_id = ? WHERE id = ?", {b.ID, a.ID});
  ASSERT_TRUE(DeleteFolder(*lib_, kCtx, b.ID));
  EXPECT_EQ(queryInt("SELECT count(*) FROM folders"), 1);
  EXPECT_EQ(fileIDs(), Ids{c.ID});
}

TEST(FolderHelpers, PrefixAndInsert) {
  EXPECT_EQ(prefix("f", "id, name ,pinyin"), "f.id, f.name, f.pinyin");
  Folder f{.ID = "F", .Name = "Café", .AutoTags = {"a", "b"}};
  auto st = insertFolder(f);
  ASSERT_EQ(st.args.size(), 13u);
  EXPECT_TRUE(st.args[1].IsNull());
  EXPECT_TRUE(st.args[8].IsNull());
  EXPECT_EQ(st.args[9], store::sqlitedb::Value("[\"a\",\"b\"]"));
}

}  // namespace
}  // namespace lumbra::library
