#include "boards/arrange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boards/boxes.h"
#include "boards/edits.h"
#include "boards/lines.h"
#include "boards/props.h"
#include "boards/testing_test.h"

namespace lumbra::boards {
namespace {

using library::kNodeLine;
using library::kNodeNote;
using testing::ExpectNear;
using testing::MakeGroup;
using testing::MakeNode;
using IDs = std::vector<std::string>;

BoardNode NoteAt(std::string id, double x, double y, double w, double h) {
  return MakeNode(std::move(id), kNodeNote, x, y, w, h);
}

// The box of the node with that id.
Rect BoxOf(const Nodes& nodes, const std::string& id) {
  return Box(nodes[Index(nodes, id)]);
}

// a, b and c, then a group G whose box is not yet fitted to its member m:
// tidying the list fits it, so G shows whether an operation tidied.
Nodes Three() {
  return {NoteAt("a", 0, 0, 10, 10), NoteAt("b", 20, 5, 20, 20),
          NoteAt("c", 50, 30, 10, 40), MakeGroup("G"),
          MakeNode("m", kNodeNote, 200, 200, 10, 10, "G")};
}

const Rect kFittedG{200, 200, 10, 10};

TEST(AlignTest, Modes) {
  struct Case {
    int mode;
    Pos a, b, c;
  };
  // The joint box is {0, 0, 60, 70}.
  const Case kCases[] = {
      {kAlignLeft, {0, 0}, {0, 5}, {0, 30}},
      {kAlignCentre, {25, 0}, {20, 5}, {25, 30}},
      {kAlignRight, {50, 0}, {40, 5}, {50, 30}},
      {kAlignTop, {0, 0}, {20, 0}, {50, 0}},
      {kAlignMiddle, {0, 30}, {20, 25}, {50, 15}},
      {kAlignBottom, {0, 60}, {20, 50}, {50, 30}},
      {6, {0, 0}, {20, 5}, {50, 30}},
      {-1, {0, 0}, {20, 5}, {50, 30}},
  };
  for (const auto& c : kCases) {
    Nodes nodes = Three();
    Align(nodes, {"a", "b", "c"}, c.mode);
    const std::string what = "mode " + std::to_string(c.mode);
    ExpectNear(Pos{nodes[0].X, nodes[0].Y}, c.a, what + " a");
    ExpectNear(Pos{nodes[1].X, nodes[1].Y}, c.b, what + " b");
    ExpectNear(Pos{nodes[2].X, nodes[2].Y}, c.c, what + " c");
    ExpectNear(BoxOf(nodes, "G"), kFittedG,
               what + ": the list is tidied even when nothing moves");
  }
}

TEST(ArrangeTest, TooFewIdsLeaveTheListAsItWas) {
  const Nodes before = Three();
  Nodes nodes = before;
  Align(nodes, {"b"}, kAlignLeft);
  EXPECT_EQ(nodes, before) << "Align, one id";
  TidyGrid(nodes, {"c"}, 24);
  EXPECT_EQ(nodes, before) << "TidyGrid, one id";
  Distribute(nodes, {"a", "c"}, false);
  EXPECT_EQ(nodes, before) << "Distribute, two ids";
  EXPECT_EQ(Flow(nodes, {}, 3, 7, 8, 24), (Rect{7, 8, 0, 0}));
  EXPECT_EQ(nodes, before) << "Flow, no ids";
}

TEST(DistributeTest, EqualGaps) {
  struct Case {
    const char* what;
    std::vector<double> at;  // the near edges of boxes a, b, c, each 10 long
    IDs ids;
    bool vertical;
    std::vector<double> want;
  };
  const Case kCases[] = {
      {"gap 40", {0, 5, 100}, {"a", "b", "c"}, false, {0, 50, 100}},
      {"sorted by edge, not by the caller",
       {0, 5, 100},
       {"c", "a", "b"},
       false,
       {0, 50, 100}},
      {"vertical", {0, 5, 100}, {"a", "b", "c"}, true, {0, 50, 100}},
      {"overlapping: a negative gap",
       {0, 5, 8},
       {"a", "b", "c"},
       false,
       {0, 4, 8}},
      {"equal edges keep the caller's order",
       {0, 0, 40},
       {"b", "a", "c"},
       false,
       {20, 0, 40}},
  };
  for (const auto& c : kCases) {
    Nodes nodes;
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
      nodes.push_back(c.vertical ? NoteAt(names[i], 7, c.at[i], 5, 10)
                                 : NoteAt(names[i], c.at[i], 7, 10, 5));
    }
    Distribute(nodes, c.ids, c.vertical);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(c.vertical ? nodes[i].Y : nodes[i].X, c.want[i], 1e-9)
          << c.what << " " << i;
      EXPECT_EQ(c.vertical ? nodes[i].X : nodes[i].Y, 7)
          << c.what << ": the other axis stays";
    }
  }
}

TEST(DistributeTest, BoundLinesFollow) {
  Nodes nodes = {NoteAt("a", 0, 0, 10, 10), NoteAt("b", 5, 0, 10, 10),
                 NoteAt("c", 100, 0, 10, 10),
                 MakeNode("l", kNodeLine, 0, 0, 1, 1)};
  Props p{.From = End{"b", "bottom"}};
  PlaceLine(nodes[3], 10, 10, 10, 50, p);
  Distribute(nodes, {"a", "b", "c"}, false);
  auto ends = LineEnds(nodes[3], PropsOf(nodes[3]));
  ExpectNear(ends[0], Pos{55, 10}, "the start bound to b moves with it");
  ExpectNear(ends[1], Pos{10, 50}, "the free end stays");
}

TEST(TidyGridTest, FiveNodesInThreeColumns) {
  Nodes nodes = {NoteAt("e", 100, 100, 10, 10), NoteAt("a", 0, 0, 10, 10),
                 NoteAt("c", 60, 2, 10, 10), NoteAt("b", 30, -3, 10, 10),
                 NoteAt("d", 0, 50, 20, 30)};
  TidyGrid(nodes, {"e", "d", "c", "b", "a"}, 24);
  // Reading order a, b, c (one line: their centres differ by at most half a
  // height), d, e; cells of 20 by 30 from the corner (0, -3).
  struct Want {
    std::string id;
    Pos at;
  };
  const Want kWant[] = {{"a", {5, 7}},
                        {"b", {49, 7}},
                        {"c", {93, 7}},
                        {"d", {0, 51}},
                        {"e", {49, 61}}};
  for (const auto& w : kWant) {
    const Rect r = BoxOf(nodes, w.id);
    ExpectNear(Pos{r.X, r.Y}, w.at, w.id);
  }
}

TEST(TidyGridTest, GroupsMoveWhole) {
  Nodes nodes = {MakeGroup("G"), MakeNode("m1", kNodeNote, 100, 0, 10, 10, "G"),
                 MakeNode("m2", kNodeNote, 120, 0, 10, 10, "G"),
                 NoteAt("x", 0, 0, 30, 10)};
  Tidy(nodes);
  TidyGrid(nodes, {"G", "x"}, 10);
  // x comes first, G beside it in a cell 30 wide.
  ExpectNear(BoxOf(nodes, "x"), Rect{0, 0, 30, 10}, "x");
  ExpectNear(BoxOf(nodes, "m1"), Rect{40, 0, 10, 10}, "m1");
  ExpectNear(BoxOf(nodes, "m2"), Rect{60, 0, 10, 10}, "m2");
  ExpectNear(BoxOf(nodes, "G"), Rect{40, 0, 30, 10}, "the group refitted");
}

TEST(FlowTest, GridColumnAndRow) {
  struct Case {
    const char* what;
    int columns;
    std::vector<Pos> want;  // the corners of p, q, r, s
    Rect covered;
  };
  // Sizes p 10×10, q 20×10, r 10×30, s 30×20: cells of 30 by 30, gap 5,
  // from (100, 50).
  const Case kCases[] = {
      {"columns 0: a 2 × 2 grid",
       0,
       {{110, 60}, {140, 60}, {110, 85}, {135, 90}},
       {100, 50, 65, 65}},
      {"columns 3: a grid",
       3,
       {{110, 60}, {140, 60}, {180, 50}, {100, 90}},
       {100, 50, 90, 60}},
      {"columns 4: one row",
       4,
       {{100, 60}, {115, 60}, {140, 50}, {155, 55}},
       {100, 50, 85, 30}},
      {"columns 9: one row",
       9,
       {{100, 60}, {115, 60}, {140, 50}, {155, 55}},
       {100, 50, 85, 30}},
      {"columns 1: one column",
       1,
       {{110, 50}, {105, 65}, {110, 80}, {100, 115}},
       {100, 50, 30, 85}},
  };
  for (const auto& c : kCases) {
    Nodes nodes = {NoteAt("p", 0, 0, 10, 10), NoteAt("q", 9, 9, 20, 10),
                   NoteAt("r", -5, 3, 10, 30), NoteAt("s", 1, 1, 30, 20)};
    ExpectNear(Flow(nodes, {"p", "q", "r", "s"}, c.columns, 100, 50, 5),
               c.covered, c.what);
    for (size_t i = 0; i < 4; ++i) {
      ExpectNear(Pos{nodes[i].X, nodes[i].Y}, c.want[i],
                 std::string(c.what) + " " + nodes[i].ID);
    }
  }
}

TEST(RowsTest, Layouts) {
  struct Case {
    const char* what;
    std::vector<Extent> sizes;
    double aspect;
    std::vector<Rect> want;
  };
  // Row height 100, gap 10, from (0, 0). Three 2:1 boxes: the area is
  // 3 × 210 × 110, so the row limit is 333 at the aspect 1.6.
  const Case kCases[] = {
      {"wraps at the limit",
       {{200, 100}, {40, 20}, {2, 1}},
       1.6,
       {{0, 0, 200, 100}, {210, 0, 200, 100}, {0, 110, 200, 100}}},
      {"aspect 0 is 1.6",
       {{200, 100}, {40, 20}, {2, 1}},
       0,
       {{0, 0, 200, 100}, {210, 0, 200, 100}, {0, 110, 200, 100}}},
      {"a wide aspect keeps one row",
       {{200, 100}, {40, 20}, {2, 1}},
       10,
       {{0, 0, 200, 100}, {210, 0, 200, 100}, {420, 0, 200, 100}}},
      {"height 0: a square", {{5, 0}}, 1.6, {{0, 0, 100, 100}}},
      {"the first box of a row never wraps",
       {{10000, 100}, {1, 1}},
       1.6,
       {{0, 0, 10000, 100}, {0, 110, 100, 100}}},
      {"no sizes", {}, 1.6, {}},
  };
  for (const auto& c : kCases) {
    const std::vector<Rect> got = Rows(c.sizes, 0, 0, 100, 10, c.aspect);
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i)
      ExpectNear(got[i], c.want[i], c.what);
  }
  const std::vector<Rect> moved = Rows({{1, 1}}, 30, -40, 50, 0, 1.6);
  EXPECT_EQ(moved, (std::vector<Rect>{{30, -40, 50, 50}}))
      << "from the start point";
}

TEST(PlaceTest, Corners) {
  struct Case {
    const char* what;
    std::vector<Rect> occupied;
    double w, h, gap;
    Pos want;
  };
  // Boxes centred on (0, 0) unless the search moves them.
  const Case kCases[] = {
      {"nothing occupied", {}, 10, 10, 24, {-5, -5}},
      {"touching edges are free with gap 0",
       {{5, -5, 10, 10}},
       10,
       10,
       0,
       {-5, -5}},
      {"the gap keeps them apart", {{5, -5, 10, 10}}, 10, 10, 2, {-5, -45}},
      {"the nearest free corner of the first ring, above first",
       {{-20, -20, 40, 40}},
       10,
       10,
       0,
       {-5, -45}},
      {"among equals the first visited",
       {{-20, -20, 40, 40}, {-20, -60, 40, 40}},
       10,
       10,
       0,
       {-5, 35}},
      {"the step is half the smaller side above 40",
       {{-100, -50, 200, 100}},
       200,
       100,
       0,
       {-100, -150}},
      {"no free corner within 24 rings: right of all, at their top",
       {{-2000, -2000, 4000, 4000}, {2500, -3000, 100, 100}},
       10,
       10,
       24,
       {2648, -3000}},
  };
  for (const auto& c : kCases) {
    ExpectNear(Place(c.occupied, c.w, c.h, 0, 0, c.gap), c.want, c.what);
  }
}

TEST(ItemNodesTest, SizesIdsAndNames) {
  library::Item photo{
      .ID = "i1", .Name = "Sunset", .Width = 400, .Height = 200};
  library::Item thumbed{.ID = "i2", .Name = "", .Width = 500, .Height = 0};
  thumbed.ThumbW = 300;
  thumbed.ThumbH = 300;
  library::Item bare{.ID = "i3", .Name = "a \"quoted\" name"};
  int next = 0;
  const Nodes nodes = ItemNodes(
      {photo, thumbed, bare}, [&] { return "n" + std::to_string(++next); }, 0,
      0, 0, 24);
  ASSERT_EQ(nodes.size(), 3u);
  // Row height 240: widths 480, 240 (the thumbnail's square) and 240 (no
  // size at all); the row limit is about 660.
  const std::vector<Rect> boxes = {
      {0, 0, 480, 240}, {504, 0, 240, 240}, {0, 264, 240, 240}};
  const char* props[] = {R"({"name":"Sunset"})", R"({"name":""})",
                         R"({"name":"a \"quoted\" name"})"};
  for (size_t i = 0; i < 3; ++i) {
    const BoardNode& n = nodes[i];
    EXPECT_EQ(n.ID, "n" + std::to_string(i + 1));
    EXPECT_EQ(n.Kind, library::kNodeItem);
    EXPECT_EQ(n.ItemID, "i" + std::to_string(i + 1));
    ExpectNear(Box(n), boxes[i], n.ID);
    EXPECT_EQ(n.Props, props[i]);
    EXPECT_EQ(n.Rotation, 0);
    EXPECT_EQ(n.Z, 0);
    EXPECT_TRUE(n.ParentID.empty());
    EXPECT_FALSE(n.Locked || n.Hidden);
  }
  EXPECT_EQ(next, 3) << "one id per node";
}

TEST(PlacedTest, AvoidsVisibleNodesOnly) {
  // Visible: the note v. Passed over: a hidden note, a note in a hidden
  // group, and a visible group's own (unfitted) box.
  BoardNode hidden = NoteAt("h", 200, 0, 100, 100);
  hidden.Hidden = true;
  BoardNode hidden_group = MakeGroup("HG");
  hidden_group.Hidden = true;
  BoardNode wide_group = MakeGroup("VG");
  Rect{30, -60, 50, 50}.Set(wide_group);
  const Nodes existing = {NoteAt("v", 0, 0, 100, 100),
                          hidden,
                          hidden_group,
                          MakeNode("hm", kNodeNote, 0, -100, 100, 100, "HG"),
                          wide_group,
                          MakeNode("vm", kNodeNote, 500, 500, 10, 10, "VG")};
  // A group of a1 and a2 and the note b: a block of 30 by 30 at (0, 0).
  auto added = [] {
    Nodes out = {MakeGroup("AG"), MakeNode("a1", kNodeNote, 0, 0, 10, 10, "AG"),
                 MakeNode("a2", kNodeNote, 20, 0, 10, 10, "AG"),
                 NoteAt("b", 0, 20, 30, 10)};
    return Tidy(out);
  };
  struct Case {
    const char* what;
    Pos centre;
    Pos corner;
  };
  const Case kCases[] = {
      {"over a hidden node", {250, 50}, {235, 35}},
      {"over the visible node, not into the hidden group's member",
       {50, 50},
       {35, -45}},
  };
  for (const auto& c : kCases) {
    Nodes block = added();
    Placed(existing, block, c.centre.X, c.centre.Y, 0);
    const Pos d{c.corner.X, c.corner.Y};
    ExpectNear(BoxOf(block, "AG"), Rect{d.X, d.Y, 30, 10}, c.what);
    ExpectNear(BoxOf(block, "a1"), Rect{d.X, d.Y, 10, 10}, c.what);
    ExpectNear(BoxOf(block, "a2"), Rect{d.X + 20, d.Y, 10, 10}, c.what);
    ExpectNear(BoxOf(block, "b"), Rect{d.X, d.Y + 20, 30, 10}, c.what);
  }
  Nodes none;
  Placed(existing, none, 0, 0, 24);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace lumbra::boards
