#include "library/catalogue/folder_order.h"
#include "library/catalogue/folder_order_internal.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "library/catalogue/folders.h"
#include "library/library_internal.h"
#include "library/sidecar/sidecar_fixture_test.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using Ids = std::vector<std::string>;

class FolderOrderTest : public fixture::LibraryTest {
 protected:
  std::string folder(const std::string& name, const std::string& parent = "") {
    Folder f;
    f.Name = name;
    f.ParentID = parent;
    auto made = CreateFolder(*lib_, kCtx, f);
    EXPECT_TRUE(made);
    return made ? made->ID : "";
  }
  // A folder holding the items at the given positions.
  std::string filled(const std::map<std::string, double>& at) {
    std::string f = folder("F");
    for (const auto& [id, pos] : at) {
      insert(plain(id));
      exec("INSERT INTO item_folders (item_id, folder_id, added_at, position) "
           "VALUES (?, ?, 1, ?)",
           {id, f, pos});
    }
    return f;
  }
  double pos(const std::string& f, const std::string& id) {
    auto rows = internal::Writer(*lib_).Query(
        kCtx,
        "SELECT position FROM item_folders WHERE folder_id = ? AND item_id = ?",
        {f, id});
    return rows && !rows->rows.empty()
               ? store::sqlitedb::AsFloat(rows->rows[0][0])
               : -1;
  }
};

TEST_F(FolderOrderTest, MovesSpreadBetweenNeighbours) {
  struct Case {
    const char* name;
    std::map<std::string, double> at;
    Ids move;
    std::string before;
    std::map<std::string, double> want;
    Ids announced;
  };
  const Case kCases[] = {
      {"C before B", {{"A", 1}, {"B", 2}, {"C", 3}}, {"C"}, "B",
       {{"A", 1}, {"B", 2}, {"C", 1.5}}, {"C"}},
      {"A to the end", {{"A", 1}, {"B", 2}, {"C", 3}}, {"A"}, "",
       {{"A", 4}}, {"A"}},
      {"A before B again", {{"A", 1}, {"B", 2}, {"C", 3}}, {"A"}, "B",
       {{"A", 1}}, {"A"}},
      {"two before 5", {{"A", 1}, {"B", 2}, {"C", 5}}, {"A", "B"}, "C",
       {{"A", 3}, {"B", 4}}, {"A", "B"}},
      {"would be 0: renumbered", {{"A", 1}, {"B", 2}}, {"B"}, "A",
       {{"B", 1}, {"A", 2}}, {"A", "B"}},
      {"too close: renumbered", {{"A", 1}, {"B", 1 + 1e-7}, {"C", 3}}, {"C"},
       "B", {{"A", 1}, {"C", 2}, {"B", 3}}, {"A", "B", "C"}},
      {"before a moved one: end", {{"A", 1}, {"B", 2}, {"C", 3}}, {"A", "B"},
       "B", {{"A", 3 + 1.0}, {"B", 3 + 2.0}}, {"A", "B"}},
      {"unknown and repeated ids", {{"A", 1}, {"B", 2}, {"C", 3}},
       {"X", "C", "C"}, "B", {{"C", 1.5}}, {"C"}},
      // A step of 8 at 1e17, where doubles lie 16 apart, would round C onto
      // A and E onto B.
      {"rounded onto a neighbour: renumbered",
       {{"C", 1}, {"D", 2}, {"E", 3}, {"A", 1e17}, {"B", 1e17 + 32}},
       {"C", "D", "E"}, "B",
       {{"A", 1}, {"C", 2}, {"D", 3}, {"E", 4}, {"B", 5}},
       {"A", "B", "C", "D", "E"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM items");
    exec("DELETE FROM folders");
    std::string f = filled(c.at);
    takeEvents();
    ASSERT_TRUE(MoveInFolder(*lib_, kCtx, f, c.move, c.before));
    for (const auto& [id, want] : c.want) EXPECT_DOUBLE_EQ(pos(f, id), want) << id;
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].IDs, c.announced);
  }
}

TEST_F(FolderOrderTest, OrderReadsAndRefusals) {
  std::string f = filled({{"A", 1}, {"B", 2}, {"C", 3}});
  exec("UPDATE items SET deleted_at = 1 WHERE id = 'B'");
  ASSERT_TRUE(MoveInFolder(*lib_, kCtx, f, {"A"}, ""));
  EXPECT_EQ(*FolderOrder(*lib_, kCtx, f), (Ids{"C", "A"}));
  auto r = MoveInFolder(*lib_, kCtx, f, {"X"}, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "folder " + f + ": the items are not in it: not found");
  ASSERT_TRUE(SetFolderPosition(*lib_, kCtx, f, "C", 9.5));
  auto at = folderPositions(internal::Writer(*lib_), kCtx, "C");
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, (std::map<std::string, double>{{f, 9.5}}));
  EXPECT_TRUE(folderPositions(internal::Writer(*lib_), kCtx, "Z")->empty());

  // A position that item.json could not carry is refused; nothing changes.
  takeEvents();
  for (double bad : {std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(bad);
    auto refused = SetFolderPosition(*lib_, kCtx, f, "C", bad);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(core::Is(refused.error(), core::ErrInvalidRequest));
    EXPECT_DOUBLE_EQ(pos(f, "C"), 9.5);
  }
  EXPECT_TRUE(takeEvents().empty());
}

// Items in the Trash keep their place and are numbered again with the others.
TEST_F(FolderOrderTest, TrashedItemsAreRenumberedInPlace) {
  std::string f = filled({{"A", 1}, {"B", 2}, {"C", 3}});
  exec("UPDATE items SET deleted_at = 1 WHERE id = 'B'");
  takeEvents();
  // Before A at 1: the new place would be 0, so the folder is renumbered.
  ASSERT_TRUE(MoveInFolder(*lib_, kCtx, f, {"C"}, "A"));
  EXPECT_DOUBLE_EQ(pos(f, "C"), 1);
  EXPECT_DOUBLE_EQ(pos(f, "A"), 2);
  EXPECT_DOUBLE_EQ(pos(f, "B"), 3);
  EXPECT_EQ(*FolderOrder(*lib_, kCtx, f), (Ids{"C", "A"}));
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].IDs, (Ids{"A", "B", "C"}));
}

TEST_F(FolderOrderTest, MoveFolders) {
  std::string a = folder("A"), b = folder("B"), c = folder("C");
  std::string a1 = folder("A1", a);
  std::string t = folder("T", c);
  // A folder and its own subfolder: only the folder moves.
  ASSERT_TRUE(MoveFolders(*lib_, kCtx, {a1, a}, c, t));
  auto parent = [&](const std::string& id) {
    auto f = FolderByID(*lib_, kCtx, id);
    return f ? f->ParentID : "?";
  };
  EXPECT_EQ(parent(a), c);
  EXPECT_EQ(parent(a1), a);
  EXPECT_EQ(queryInt("SELECT position FROM folders WHERE id = ?", {a}), 0);
  EXPECT_EQ(queryInt("SELECT position FROM folders WHERE id = ?", {t}), 1);

  struct Case {
    const char* name;
    Ids ids;
    std::string parent;
    const char* text;
  };
  const Case kCases[] = {
      {"into a moved one", {b, c}, a, "cannot move into itself"},
      {"under itself", {c}, a1, "cannot move into itself"},
      {"unknown parent", {b}, "01HNOPE", "folder 01HNOPE: not found"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    takeEvents();
    auto r = MoveFolders(*lib_, kCtx, k.ids, k.parent, "");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Message().find(k.text), std::string::npos)
        << r.error().Message();
    EXPECT_TRUE(takeEvents().empty());
  }
  EXPECT_EQ(parent(b), "");
}

// Stored parents that loop: the walks end, and a member of the loop moves
// out of it (the loop's other members do not count as its ancestors).
TEST_F(FolderOrderTest, MoveFoldersOutOfALoop) {
  std::string a = folder("A"), b = folder("B", a), c = folder("C", b);
  exec("UPDATE folders SET parent_id = ? WHERE id = ?", {b, a});
  auto parent = [&](const std::string& id) {
    auto f = FolderByID(*lib_, kCtx, id);
    return f ? f->ParentID : "?";
  };
  // Into a folder below a moved one, through the loop.
  auto r = MoveFolders(*lib_, kCtx, {a}, c, "");
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest));
  // C lies below the moving A, so it stays inside; A leaves the loop.
  ASSERT_TRUE(MoveFolders(*lib_, kCtx, {c, a}, "", ""));
  EXPECT_EQ(parent(a), "");
  EXPECT_EQ(parent(b), a);
  EXPECT_EQ(parent(c), b);
  // Both members given: both move.
  exec("UPDATE folders SET parent_id = ? WHERE id = ?", {b, a});
  ASSERT_TRUE(MoveFolders(*lib_, kCtx, {b, a}, "", ""));
  EXPECT_EQ(parent(a), "");
  EXPECT_EQ(parent(b), "");
  EXPECT_EQ(queryInt("SELECT position FROM folders WHERE id = ?", {b}), 0);
  EXPECT_EQ(queryInt("SELECT position FROM folders WHERE id = ?", {a}), 1);
}

}  // namespace
}  // namespace lumbra::library
