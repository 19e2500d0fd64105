#include "boards/export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boards/testing_test.h"
#include "core/error.h"

namespace lumbra::boards {
namespace {

using library::kNodeFrame;
using library::kNodeNote;
using library::kNodeShape;
using testing::ExpectNear;
using testing::MakeGroup;
using testing::MakeNode;

BoardNode Turned(BoardNode n, double deg) {
  n.Rotation = deg;
  return n;
}

BoardNode Hidden(BoardNode n) {
  n.Hidden = true;
  return n;
}

struct Want {
  std::string id;
  Rect r;
};

TEST(PlanTest, ChoosesPlacesAndSizes) {
  // A frame holding a note, a hidden group holding a shape, a loose shape.
  const Nodes board = {MakeNode("F", kNodeFrame, 0, 0, 300, 300),
                       MakeNode("inF", kNodeNote, 50, 60, 10, 10, "F"),
                       Hidden(MakeGroup("Gh")),
                       MakeNode("inGh", kNodeShape, 0, 0, 10, 10, "Gh"),
                       MakeNode("loose", kNodeShape, 400, 0, 20, 20),
                       MakeNode("stray", kNodeShape, 500, 500, 10, 10, "nowhere")};
  struct Case {
    const char* what;
    Nodes nodes;
    ExportOptions opts;
    std::vector<Want> want;
    double w, h;
  };
  const Case kCases[] = {
      {"a margin around one node",
       {MakeNode("a", kNodeShape, 10, 10, 100, 50)},
       {.Margin = 20},
       {{"a", {20, 20, 100, 50}}},
       140,
       90},
      {"an empty board", {}, {}, {}, 0, 0},
      {"an empty frame and an empty group",
       {MakeNode("F", kNodeFrame, 0, 0, 100, 100), MakeGroup("G")},
       {},
       {},
       0,
       0},
      {"the whole board, the frame's outline left out, the hidden group's member too, a "
       "node of a missing parent at the top",
       board,
       {},
       {{"inF", {0, 60, 10, 10}}, {"loose", {350, 0, 20, 20}}, {"stray", {450, 500, 10, 10}}},
       460,
       510},
      {"a frame chosen by id", board, {.IDs = {"F"}, .Margin = 5}, {{"inF", {5, 5, 10, 10}}},
       20, 20},
      {"a hidden group's member chosen by id", board, {.IDs = {"inGh"}}, {}, 0, 0},
      {"a node chosen twice, once through its frame",
       board,
       {.IDs = {"loose", "inF", "F"}},
       {{"inF", {0, 60, 10, 10}}, {"loose", {350, 0, 20, 20}}},
       370,
       70},
      {"a rotated node widens the page, not its part",
       {Turned(MakeNode("r", kNodeShape, 0, 0, 100, 50), 90)},
       {},
       {{"r", {-25, 25, 100, 50}}},
       50,
       100},
      {"an area: the node touching its corner is drawn, no margin",
       {MakeNode("corner", kNodeShape, 100, 100, 10, 10),
        MakeNode("away", kNodeShape, 200, 200, 10, 10)},
       {.Margin = 20, .Area = {0, 0, 100, 100}},
       {{"corner", {100, 100, 10, 10}}},
       100,
       100},
      {"an area of only a width",
       {MakeNode("in", kNodeShape, 5, 0, 10, 10)},
       {.Area = {0, 0, 10, 0}},
       {{"in", {5, 0, 10, 10}}},
       10,
       0},
      {"an area nothing touches",
       {MakeNode("away", kNodeShape, 200, 200, 10, 10)},
       {.Area = {0, 0, 100, 100}},
       {},
       0,
       0},
  };
  for (const auto& c : kCases) {
    const PagePlan plan = Plan(c.nodes, c.opts);
    EXPECT_DOUBLE_EQ(plan.W, c.w) << c.what;
    EXPECT_DOUBLE_EQ(plan.H, c.h) << c.what;
    ASSERT_EQ(plan.Parts.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(plan.Parts[i].Node.ID, c.want[i].id) << c.what;
      ExpectNear(plan.Parts[i].R, c.want[i].r, std::string(c.what) + " " + c.want[i].id);
    }
  }
}

TEST(PlanTest, KeepsTheNodeAsStored) {
  BoardNode n = MakeNode("r", kNodeShape, 10, 10, 100, 50);
  n.Rotation = 30;
  n.Props = R"({"fill":"#ff0000"})";
  const PagePlan plan = Plan({n}, {});
  ASSERT_EQ(plan.Parts.size(), 1u);
  EXPECT_EQ(plan.Parts[0].Node, n);
}

TEST(ErrNothingTest, IsOneValueSeenThroughWraps) {
  EXPECT_EQ(errNothing.Message(), "boards: nothing to export");
  const core::Error wrapped = core::Wrap(errNothing, "export board");
  EXPECT_TRUE(core::Is(wrapped, errNothing));
  EXPECT_FALSE(core::Is(core::Error("boards: nothing to export"), errNothing));
}

}  // namespace
}  // namespace lumbra::boards
