#include "library/boards/board_store.h"
#include "library/boards/board_store_internal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/json.h"
#include "library/boards/board_edit.h"
#include "library/library_internal.h"
#include "library/model/board.h"
#include "library/sidecar/board_json.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "library/unsync_internal.h"
#include "library/upkeep/supersede.h"
#include "store/sqlitedb/conn.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using fixture::kNowMS;
using fixture::ms;

BoardNode node(std::string id, std::string kind = "note") {
  BoardNode n;
  n.ID = std::move(id);
  n.Kind = std::move(kind);
  n.W = 100;
  n.H = 50;
  return n;
}

std::vector<std::string> ids(const std::vector<BoardNode>& nodes) {
  std::vector<std::string> out;
  for (const BoardNode& n : nodes) out.push_back(n.ID);
  return out;
}

class BoardStoreTest : public fixture::LibraryTest {
 protected:
  Board create(const std::string& name,
               const std::vector<BoardNode>& nodes = {}) {
    auto b = CreateBoard(*lib_, kCtx, name, nodes);
    EXPECT_TRUE(b) << b.error().Message();
    return b ? *b : Board{};
  }

  std::vector<BoardNode> nodesOf(const std::string& id) {
    auto n = BoardNodes(*lib_, kCtx, id);
    EXPECT_TRUE(n) << n.error().Message();
    return n ? *n : std::vector<BoardNode>{};
  }

  // The board's sidecar parsed; null when it is missing.
  core::Json file(const std::string& id) {
    std::string text = testutil::ReadFile(BoardFile(*lib_, id));
    if (text.empty()) return nullptr;
    auto j = core::ParseJSON(text);
    EXPECT_TRUE(j) << text;
    return j ? *j : core::Json(nullptr);
  }

  std::vector<std::string> fileNodeIDs(const std::string& id) {
    std::vector<std::string> out;
    core::Json j = file(id);
    if (j.is_null()) return out;
    for (const auto& n : j["nodes"]) out.push_back(n["id"]);
    return out;
  }

  // The boards ContentChanged events published since the last call.
  std::vector<std::vector<std::string>> boardEvents() {
    std::vector<std::vector<std::string>> out;
    for (const ContentChanged& ev : takeEvents()) {
      if (ev.What == "boards") out.push_back(ev.IDs);
    }
    return out;
  }
};

TEST_F(BoardStoreTest, CreateWritesTheSidecarAndDeleteRemovesIt) {
  BoardNode item = node("i1", "item");
  item.ItemID = "01ITEM";
  item.Props = R"({"name":"cat.jpg"})";
  Board b = create("Plan", {node("n1"), item});
  ASSERT_FALSE(b.ID.empty());
  EXPECT_EQ(b.Name, "Plan");
  EXPECT_EQ(b.Nodes, 2);
  EXPECT_EQ(b.CreatedAt, ms(kNowMS));
  EXPECT_EQ(b.OpenedAt, ms(kNowMS));

  core::Json j = file(b.ID);
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["version"], 1);
  EXPECT_EQ(j["board"]["id"], b.ID);
  EXPECT_EQ(j["board"]["name"], "Plan");
  EXPECT_EQ(j["board"]["createdAt"], "2024-05-01T18:31:00+08:00");
  EXPECT_FALSE(j["board"].contains("pinnedAt"));
  EXPECT_FALSE(j["board"].contains("nodes"));
  EXPECT_EQ(fileNodeIDs(b.ID), (std::vector<std::string>{"n1", "i1"}));
  EXPECT_EQ(j["nodes"][1]["z"], 1);
  EXPECT_EQ(j["nodes"][1]["itemId"], "01ITEM");
  EXPECT_EQ(j["nodes"][1]["props"]["name"], "cat.jpg");
  EXPECT_FALSE(j["nodes"][0].contains("props"));
  EXPECT_EQ(boardEvents(), (std::vector<std::vector<std::string>>{{b.ID}}));

  ASSERT_TRUE(DeleteBoard(*lib_, kCtx, b.ID));
  EXPECT_FALSE(core::Exists(BoardFile(*lib_, b.ID)));
  EXPECT_EQ(queryInt("SELECT count(*) FROM board_nodes"), 0);
  EXPECT_EQ(boardEvents(), (std::vector<std::vector<std::string>>{{b.ID}}));

  auto again = DeleteBoard(*lib_, kCtx, b.ID);
  ASSERT_FALSE(again);
  EXPECT_TRUE(core::Is(again.error(), core::ErrNotFound))
      << again.error().Message();
  EXPECT_TRUE(boardEvents().empty());
}

TEST_F(BoardStoreTest, AnEmptyBoardHasAnEmptyNodeList) {
  Board b = create("Empty");
  core::Json j = file(b.ID);
  ASSERT_TRUE(j["nodes"].is_array());
  EXPECT_TRUE(j["nodes"].empty());
}

TEST_F(BoardStoreTest, NamesAreCleanedAndBlankOnesRefused) {
  auto blank = CreateBoard(*lib_, kCtx, "   ", {});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Message(), "board: empty name: invalid request");
  Board b = create(std::string(300, 'x'));
  EXPECT_EQ(b.Name, std::string(255, 'x'));
  auto renamed = UpdateBoard(*lib_, kCtx, b.ID, {.Name = "\t"});
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(core::Is(renamed.error(), core::ErrInvalidRequest));
}

TEST_F(BoardStoreTest, SetBoardNodesGivesRepeatedIDsNewOnesAndNumbersZ) {
  Board b = create("Plan");
  auto t = SetBoardNodes(*lib_, kCtx, b.ID, {node("a"), node("a")});
  ASSERT_TRUE(t) << t.error().Message();
  auto got = nodesOf(b.ID);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].ID, "a");
  EXPECT_EQ(got[1].ID.size(), 26u);
  EXPECT_EQ(got[0].Z, 0);
  EXPECT_EQ(got[1].Z, 1);
  EXPECT_EQ(fileNodeIDs(b.ID), ids(got));

  std::vector<BoardNode> list = {node("p"), node("q"), node("r")};
  list[0].Z = 7;
  list[1].Z = 3;
  list[2].Z = 5;
  ASSERT_TRUE(SetBoardNodes(*lib_, kCtx, b.ID, list));
  got = nodesOf(b.ID);
  EXPECT_EQ(ids(got), (std::vector<std::string>{"p", "q", "r"}));
  for (int64_t i = 0; i < 3; ++i) EXPECT_EQ(got[i].Z, i);
}

TEST_F(BoardStoreTest, BadNodesAreRefusedAndNothingIsStored) {
  Board b = create("Plan", {node("keep")});
  const std::string before = testutil::ReadFile(BoardFile(*lib_, b.ID));
  takeEvents();

  BoardNode wide = node("w");
  wide.W = -1;
  BoardNode spun = node("s");
  spun.Rotation = std::nan("");
  BoardNode far = node("f");
  far.X = std::numeric_limits<double>::infinity();
  BoardNode bare = node("i", "item");
  BoardNode blob = node("b", "blob");
  BoardNode slash = node("a/b");
  struct Case {
    BoardNode n;
    std::string message;
  } cases[] = {
      {wide, "board node w: negative size: invalid request"},
      {spun, "board node s: not a number: invalid request"},
      {far, "board node f: not a number: invalid request"},
      {bare, "board node i: an item node without its item: invalid request"},
      {blob, "board node: kind \"blob\": invalid request"},
      {slash, "id \"a/b\": invalid request"},
  };
  for (const Case& c : cases) {
    auto r = SetBoardNodes(*lib_, kCtx, b.ID, {node("ok"), c.n});
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().Message(), c.message);
    EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest)) << c.message;
  }
  EXPECT_EQ(ids(nodesOf(b.ID)), (std::vector<std::string>{"keep"}));
  EXPECT_EQ(testutil::ReadFile(BoardFile(*lib_, b.ID)), before);
  EXPECT_TRUE(boardEvents().empty());

  // Zero sizes, a missing item and props that are no JSON are accepted.
  BoardNode flat = node("flat");
  flat.W = flat.H = 0;
  BoardNode gone = node("gone", "item");
  gone.ItemID = "01NOSUCHITEM";
  BoardNode junk = node("junk");
  junk.Props = "{not json";
  ASSERT_TRUE(SetBoardNodes(*lib_, kCtx, b.ID, {flat, gone, junk}));
  auto got = nodesOf(b.ID);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].Props, "");
  EXPECT_EQ(queryInt("SELECT count(*) FROM board_nodes WHERE props = '{}'"), 3);
}

TEST_F(BoardStoreTest, UnknownBoardsAndForeignNodeIDs) {
  auto none = SetBoardNodes(*lib_, kCtx, "NOSUCH", {});
  ASSERT_FALSE(none);
  EXPECT_TRUE(core::Is(none.error(), core::ErrNotFound)) << none.error().Message();
  auto some = SetBoardNodes(*lib_, kCtx, "NOSUCH", {node("x")});
  ASSERT_FALSE(some);
  EXPECT_TRUE(core::Is(some.error(), core::ErrNotFound)) << some.error().Message();
  EXPECT_FALSE(core::Exists(BoardFile(*lib_, "NOSUCH")));
  auto missing = BoardByID(*lib_, kCtx, "NOSUCH");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "board NOSUCH: not found");
  EXPECT_TRUE(nodesOf("NOSUCH").empty());
  EXPECT_TRUE(core::Is(UpdateBoard(*lib_, kCtx, "NOSUCH", {.Bg = "grid"}).error(),
                       core::ErrNotFound));
  EXPECT_TRUE(core::Is(SetBoardView(*lib_, kCtx, "NOSUCH", 1, 2, 1).error(),
                       core::ErrNotFound));

  Board one = create("One", {node("shared")});
  Board two = create("Two", {node("mine")});
  auto taken = SetBoardNodes(*lib_, kCtx, two.ID, {node("shared")});
  ASSERT_FALSE(taken);
  EXPECT_TRUE(core::Is(taken.error(), core::ErrAlreadyExists))
      << taken.error().Message();
  EXPECT_EQ(ids(nodesOf(two.ID)), (std::vector<std::string>{"mine"}));
  EXPECT_EQ(fileNodeIDs(two.ID), (std::vector<std::string>{"mine"}));
}

TEST_F(BoardStoreTest, AStaleVersionIsRefusedAndTheEditStays) {
  Board b = create("Plan", {node("a"), node("b")});
  auto read = BoardByID(*lib_, kCtx, b.ID);
  ASSERT_TRUE(read);
  const core::Time t = read->UpdatedAt;
  std::vector<BoardNode> mine = nodesOf(b.ID);

  auto moved = EditBoard(*lib_, kCtx, b.ID, "agent", "move",
                         [](const Board&, std::vector<BoardNode>& nodes)
                             -> core::Result<BoardEdit> {
                           nodes[0].X = 500;
                           return BoardEdit{.Nodes = nodes};
                         });
  ASSERT_TRUE(moved) << moved.error().Message();
  // The clock has not moved: the edit still takes a later version.
  EXPECT_EQ(moved->Board.UpdatedAt, t + std::chrono::milliseconds(1));
  takeEvents();

  mine[1].Y = 99;
  auto stale = SetBoardNodes(*lib_, kCtx, b.ID, mine, t);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(core::Is(stale.error(), ErrBoardChanged));
  EXPECT_EQ(stale.error().Message().rfind(
                "board " + b.ID + ": changed since it was read: ", 0),
            0u)
      << stale.error().Message();
  EXPECT_EQ(nodesOf(b.ID)[0].X, 500);
  EXPECT_EQ(nodesOf(b.ID)[1].Y, 0);
  EXPECT_EQ(file(b.ID)["nodes"][0]["x"], 500);
  EXPECT_TRUE(boardEvents().empty());

  // Read at the version the edit left, the same list is stored.
  auto fresh = SetBoardNodes(*lib_, kCtx, b.ID, mine, moved->Board.UpdatedAt);
  ASSERT_TRUE(fresh) << fresh.error().Message();
  EXPECT_EQ(*fresh, t + std::chrono::milliseconds(2));
  auto again = SetBoardNodes(*lib_, kCtx, b.ID, mine);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, t + std::chrono::milliseconds(3));
  EXPECT_EQ(BoardByID(*lib_, kCtx, b.ID)->UpdatedAt, *again);
}

TEST_F(BoardStoreTest, AddToBoardAppendsAboveAndRenamesRepeats) {
  Board b = create("Plan", {node("a"), node("b")});
  ASSERT_TRUE(AddToBoard(*lib_, kCtx, b.ID, {node("a"), node("c")}));
  auto got = nodesOf(b.ID);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].ID, "a");
  EXPECT_EQ(got[1].ID, "b");
  EXPECT_NE(got[2].ID, "a");
  EXPECT_EQ(got[3].ID, "c");
  EXPECT_EQ(fileNodeIDs(b.ID), ids(got));
  auto none = AddToBoard(*lib_, kCtx, "NOSUCH", {node("x")});
  ASSERT_FALSE(none);
  EXPECT_TRUE(core::Is(none.error(), core::ErrNotFound));
}

TEST_F(BoardStoreTest, UpdatePinAndViewAndTheListOrder) {
  Board a = create("A");
  now_ += std::chrono::seconds(1);
  Board b = create("B");
  now_ += std::chrono::seconds(1);
  Board c = create("C");
  takeEvents();
  ASSERT_TRUE(UpdateBoard(*lib_, kCtx, a.ID, {}));
  EXPECT_TRUE(boardEvents().empty());

  ASSERT_TRUE(UpdateBoard(*lib_, kCtx, a.ID, {.Bg = "grid", .Pinned = true}));
  auto pinned = BoardByID(*lib_, kCtx, a.ID);
  EXPECT_EQ(pinned->Bg, "grid");
  EXPECT_EQ(pinned->PinnedAt, now_);
  EXPECT_EQ(file(a.ID)["board"]["bg"], "grid");
  now_ += std::chrono::hours(1);
  ASSERT_TRUE(UpdateBoard(*lib_, kCtx, a.ID, {.Pinned = true}));
  EXPECT_EQ(BoardByID(*lib_, kCtx, a.ID)->PinnedAt, now_);

  const core::Time updated = BoardByID(*lib_, kCtx, b.ID)->UpdatedAt;
  auto nan = SetBoardView(*lib_, kCtx, b.ID, std::nan(""), 0, 1);
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().Message(),
            "board " + b.ID + ": view: invalid request");
  ASSERT_TRUE(SetBoardView(*lib_, kCtx, b.ID, 10, 20, 1.5));
  auto viewed = BoardByID(*lib_, kCtx, b.ID);
  EXPECT_EQ(viewed->UpdatedAt, updated);
  EXPECT_EQ(viewed->OpenedAt, now_);
  EXPECT_EQ(viewed->Zoom, 1.5);

  // Pinned first; then by updated_at, the latest first; then by id.
  exec("UPDATE boards SET updated_at = 5 WHERE id IN (?, ?)", {b.ID, c.ID});
  auto all = Boards(*lib_, kCtx);
  ASSERT_TRUE(all);
  std::vector<std::string> order;
  for (const Board& x : *all) order.push_back(x.ID);
  EXPECT_EQ(order, (std::vector<std::string>{a.ID, b.ID, c.ID}));
}

TEST_F(BoardStoreTest, DuplicateBindsLinesToTheCopies) {
  BoardNode frame = node("f", "frame");
  BoardNode inside = node("n");
  inside.ParentID = "f";
  BoardNode stray = node("s");
  stray.ParentID = "elsewhere";
  BoardNode line = node("l", "line");
  line.Props = R"({"from":{"node":"n","side":"left"},"to":{"node":"far"}})";
  Board src = create("Plan", {frame, inside, stray, line});
  ASSERT_TRUE(SetBoardView(*lib_, kCtx, src.ID, 10, 20, 0));
  ASSERT_TRUE(UpdateBoard(*lib_, kCtx, src.ID, {.Pinned = true}));

  auto copy = DuplicateBoard(*lib_, kCtx, src.ID, "Plan copy");
  ASSERT_TRUE(copy) << copy.error().Message();
  EXPECT_EQ(copy->Name, "Plan copy");
  EXPECT_EQ(copy->PinnedAt, core::Time{});
  EXPECT_EQ(copy->ViewX, 0);  // no zoom and no background: no viewport
  auto got = nodesOf(copy->ID);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_NE(got[1].ID, "n");
  EXPECT_EQ(got[1].ParentID, got[0].ID);
  EXPECT_EQ(got[2].ParentID, "elsewhere");
  auto props = core::ParseJSON(got[3].Props);
  ASSERT_TRUE(props);
  EXPECT_EQ((*props)["from"]["node"], got[1].ID);
  EXPECT_EQ((*props)["from"]["side"], "left");
  EXPECT_FALSE(props->contains("to"));
  // The source is untouched.
  EXPECT_EQ(ids(nodesOf(src.ID)),
            (std::vector<std::string>{"f", "n", "s", "l"}));

  ASSERT_TRUE(UpdateBoard(*lib_, kCtx, src.ID, {.Bg = "#102030"}));
  auto dressed = DuplicateBoard(*lib_, kCtx, src.ID, "Again");
  ASSERT_TRUE(dressed);
  EXPECT_EQ(dressed->Bg, "#102030");
  EXPECT_EQ(dressed->ViewX, 10);
  EXPECT_EQ(BoardByID(*lib_, kCtx, dressed->ID)->ViewY, 20);
}

TEST(RemapBoardLinksTest, Cases) {
  const std::map<std::string, std::string> table = {{"P", "Q"}};
  struct Case {
    std::string props, want;
  } cases[] = {
      {R"({"from":{"node":"P","side":"left"},"to":{"node":"X"}})",
       R"({"from":{"node":"Q","side":"left"}})"},
      {R"({"from":{"node":3},"ends":[0,0,1,1]})", R"({"ends":[0,0,1,1]})"},
      {R"({"to":"P"})", R"({})"},
      {"{}", "{}"},
      {R"({ "text" : "a note" })", R"({ "text" : "a note" })"},
      {"", ""},
      {"[1,2]", "[1,2]"},
      {"not json", "not json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemapBoardLinks(c.props, table), c.want) << c.props;
  }
}

TEST(BoardItemNameTest, ReadsTheNameMember) {
  BoardNode n;
  n.Props = R"({"name":"cat.jpg","w":3})";
  EXPECT_EQ(BoardItemName(n), "cat.jpg");
  for (std::string props : {"", "{}", "{\"name\":3}", "[", "\"name\""}) {
    n.Props = props;
    EXPECT_EQ(BoardItemName(n), "") << props;
  }
}

TEST_F(BoardStoreTest, BoardItemsReadsItemsInAndOutOfTheTrash) {
  insert(plain("01A"));
  Item trashed = plain("01B");
  trashed.DeletedAt = ms(kNowMS);
  insert(trashed);
  std::vector<std::string> asked = {"01A", "01B", "01NONE"};
  for (int i = 0; i < 600; ++i) asked.push_back("X" + std::to_string(i));
  auto items = BoardItems(*lib_, kCtx, asked);
  ASSERT_TRUE(items) << items.error().Message();
  EXPECT_EQ(items->size(), 2u);
  EXPECT_EQ(items->at("01B").ID, "01B");
}

TEST_F(BoardStoreTest, AnOversizeSidecarRollsTheChangeBack) {
  // A repair reads no larger file, so no larger board may be stored.
  EXPECT_EQ(kBoardFileLimit, 33554432);
  Board b = create("Plan", {node("a")});
  const std::string before = testutil::ReadFile(BoardFile(*lib_, b.ID));
  const int64_t limit = static_cast<int64_t>(before.size()) + 100;
  takeEvents();
  BoardNode big = node("big");
  big.Props = R"({"text":")" + std::string(200, 'x') + R"("})";
  auto r = changeBoard(
      *lib_, kCtx, b.ID,
      [&](store::sqlitedb::Tx& tx) -> core::Result<void> {
        auto ready = prepareNodes({node("a"), big}, ms(kNowMS));
        if (!ready) return core::Fail(ready.error());
        return replaceNodes(tx, b.ID, *ready);
      },
      {}, limit);
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest));
  const std::string message = r.error().Message();
  EXPECT_EQ(message.rfind("board " + b.ID + ": sidecar of ", 0), 0u) << message;
  EXPECT_TRUE(message.ends_with(
      core::Sprintf(" bytes, over %d: invalid request", limit)))
      << message;
  EXPECT_EQ(ids(nodesOf(b.ID)), (std::vector<std::string>{"a"}));
  EXPECT_EQ(testutil::ReadFile(BoardFile(*lib_, b.ID)), before);
  EXPECT_TRUE(boardEvents().empty());

  // Under the limit the same change goes through.
  ASSERT_TRUE(changeBoard(
      *lib_, kCtx, b.ID,
      [&](store::sqlitedb::Tx& tx) { return replaceNodes(tx, b.ID, {}); }, {},
      limit));
  EXPECT_TRUE(nodesOf(b.ID).empty());
}

TEST_F(BoardStoreTest, AFailedSidecarIsRememberedAndWrittenLater) {
  Board b = create("Plan", {node("a")});
  // A file where the folder belongs: no sidecar can be written.
  std::filesystem::remove_all(dir_ + "/boards");
  libtest::WriteAll(dir_ + "/boards", "in the way");
  takeEvents();
  auto r = SetBoardNodes(*lib_, kCtx, b.ID, {node("a"), node("b")});
  ASSERT_FALSE(r);
  // The change stands and is announced.
  EXPECT_EQ(ids(nodesOf(b.ID)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(boardEvents(), (std::vector<std::vector<std::string>>{{b.ID}}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM unsynced_sidecars WHERE path = ?",
                     {boardKey(b.ID)}),
            1);
  EXPECT_EQ(lib_->Resync(kCtx), 1u);

  std::filesystem::remove(dir_ + "/boards");
  EXPECT_EQ(lib_->Resync(kCtx), 0u);
  EXPECT_EQ(fileNodeIDs(b.ID), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM unsynced_sidecars"), 0);
}

TEST_F(BoardStoreTest, ARememberedSidecarIsWrittenAtTheNextOpen) {
  Board b = create("Plan", {node("a")});
  Board gone = create("Gone", {node("g")});
  // As a kill after the commit leaves them: the rows changed, the files not.
  exec("UPDATE board_nodes SET x = 7 WHERE id = 'a'");
  exec("DELETE FROM boards WHERE id = ?", {gone.ID});
  exec("INSERT INTO unsynced_sidecars (path) VALUES (?), (?)",
       {boardKey(b.ID), boardKey(gone.ID)});
  ASSERT_TRUE(lib_->Close());
  auto again = Open(kCtx, dir_, Options{.bus = &bus_});
  ASSERT_TRUE(again) << again.error().Message();
  lib_ = *again;
  EXPECT_EQ(file(b.ID)["nodes"][0]["x"], 7);
  EXPECT_FALSE(core::Exists(BoardFile(*lib_, gone.ID)));
  EXPECT_EQ(queryInt("SELECT count(*) FROM unsynced_sidecars"), 0);
}

TEST_F(BoardStoreTest, SupersedeRewritesTheBoardsThatShowedTheOldItem) {
  insert(plain("01OLD"));
  insert(plain("01NEW"));
  BoardNode shown = node("shown", "item");
  shown.ItemID = "01OLD";
  Board b = create("Plan", {shown});
  ASSERT_TRUE(Supersede(*lib_, kCtx, "01OLD", "01NEW"));
  EXPECT_EQ(file(b.ID)["nodes"][0]["itemId"], "01NEW");
  EXPECT_EQ(queryInt("SELECT count(*) FROM unsynced_sidecars"), 0);
}

}  // namespace
}  // namespace lumbra::library
