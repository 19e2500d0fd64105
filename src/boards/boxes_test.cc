#include "boards/boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "boards/ink.h"
#include "boards/props.h"
#include "boards/testing_test.h"

namespace lumbra::boards {
namespace {

using library::kNodeFrame;
using library::kNodeLine;
using library::kNodeNote;
using library::kNodeStroke;
using testing::ExpectNear;
using testing::MakeGroup;
using testing::MakeNode;

// A note under a member of three nested groups: below, G1 > G2 > G3 > m.
Nodes Nested() {
  return {MakeNode("below", kNodeNote, 0, 0, 100, 100), MakeGroup("G1"), MakeGroup("G2", "G1"),
          MakeGroup("G3", "G2"), MakeNode("m", kNodeNote, 0, 0, 10, 10, "G3")};
}

BoardNode With(BoardNode n, const std::function<void(BoardNode&)>& change) {
  change(n);
  return n;
}

TEST(TreeTest, Walks) {
  Nodes nodes = Nested();
  nodes.push_back(MakeNode("stray", kNodeNote, 0, 0, 1, 1, "nowhere"));
  nodes.push_back(MakeNode("loop1", kNodeNote, 0, 0, 1, 1, "loop2"));
  nodes.push_back(MakeNode("loop2", kNodeNote, 0, 0, 1, 1, "loop1"));
  struct Case {
    std::string id;
    std::string top;
  };
  const Case kCases[] = {{"m", "G1"},         {"G3", "G1"},       {"G1", "G1"},
                         {"below", "below"},  {"stray", "stray"}, {"unknown", "unknown"}};
  for (const auto& c : kCases) EXPECT_EQ(Top(nodes, c.id), c.top) << c.id;
  // A loop of parent ids ends.
  std::string loop = Top(nodes, "loop1");
  EXPECT_TRUE(loop == "loop1" || loop == "loop2") << loop;

  EXPECT_EQ(Tops(nodes), (std::vector<std::string>{"below", "G1", "stray"}));
  EXPECT_EQ(Under(nodes, {"G2", "ghost"}), (IDSet{"G2", "G3", "m", "ghost"}));
  EXPECT_EQ(Under(nodes, {"m"}), (IDSet{"m"}));
  EXPECT_EQ(Under(nodes, {"loop1"}), (IDSet{"loop1", "loop2"}));
  EXPECT_EQ(Index(nodes, "G3"), 3);
  EXPECT_EQ(Index(nodes, "ghost"), -1);
  EXPECT_EQ(Clone(nodes), nodes);
}

TEST(TreeTest, ShownThroughAncestors) {
  Nodes nodes = Nested();
  EXPECT_TRUE(Shown(nodes, 4));
  nodes[2].Hidden = true;  // G2
  EXPECT_FALSE(Shown(nodes, 4));
  EXPECT_FALSE(Shown(nodes, 3));
  EXPECT_TRUE(Shown(nodes, 1));
  EXPECT_FALSE(Shown(nodes, 99));
  EXPECT_FALSE(Shown(nodes, -1));
}

TEST(BoxTest, RotatedBoxes) {
  BoardNode n = MakeNode("n", kNodeNote, 0, 0, 100, 50);
  EXPECT_EQ(Box(n), (Rect{0, 0, 100, 50}));
  n.Rotation = 90;
  ExpectNear(Box(n), {25, -25, 50, 100}, "turned by 90");
  auto c = Corners(n);
  EXPECT_NEAR(c[0].X, 75, 1e-9) << "the top-left corner turns to the top right";
  EXPECT_NEAR(c[0].Y, -25, 1e-9);
  n.Rotation = 45;
  double half = 75 / std::sqrt(2.0);
  ExpectNear(Box(n), {50 - half, 25 - half, 2 * half, 2 * half}, "turned by 45");
  Pos l = Local(n, 50, 25);
  EXPECT_NEAR(l.X, 50, 1e-9);
  EXPECT_NEAR(l.Y, 25, 1e-9);
}

TEST(BoxTest, TurnHandle) {
  struct Case {
    double x, y, want;
  };
  const Case kCases[] = {{5, -5, 0}, {20, 5, 90}, {5, 20, 180}, {-5, 5, -90}, {15, -5, 45}};
  for (const auto& c : kCases) {
    EXPECT_DOUBLE_EQ(Turn({0, 0, 10, 10}, c.x, c.y), c.want) << c.x << "," << c.y;
  }
}

TEST(HitTest, GroupsAndFlags) {
  struct Case {
    const char* what;
    Nodes nodes;
    std::string want;
  };
  const Case kCases[] = {
      {"empty list", {}, ""},
      {"member of groups three deep", Nested(), "G1"},
      {"hidden member",
       {Nested()[0], Nested()[1], Nested()[2], Nested()[3],
        With(Nested()[4], [](BoardNode& n) { n.Hidden = true; })},
       "below"},
      {"member of a hidden group",
       {Nested()[0], Nested()[1], With(Nested()[2], [](BoardNode& n) { n.Hidden = true; }),
        Nested()[3], Nested()[4]},
       "below"},
      {"member of a locked group",
       {Nested()[0], Nested()[1], Nested()[2],
        With(Nested()[3], [](BoardNode& n) { n.Locked = true; }), Nested()[4]},
       "below"},
      {"locked outermost group, nothing under",
       {With(Nested()[1], [](BoardNode& n) { n.Locked = true; }), Nested()[2], Nested()[3],
        Nested()[4]},
       ""},
      {"groups themselves are never hit",
       {With(MakeGroup("G"), [](BoardNode& n) { n.W = n.H = 100; })},
       ""},
      {"the topmost wins",
       {MakeNode("a", kNodeNote, 0, 0, 10, 10), MakeNode("b", kNodeNote, 2, 2, 10, 10)},
       "b"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Hit(c.nodes, 5, 5, 1), c.want) << c.what;
}

TEST(HitTest, Shapes) {
  const double t = 1;
  Nodes framed = {MakeNode("n", kNodeNote, 40, 40, 20, 20),
                  MakeNode("f", kNodeFrame, 0, 0, 100, 100)};
  Props line_props{.Width = 2, .Ends = {0, 0.5, 1, 0.5}};
  Nodes line = {With(MakeNode("l", kNodeLine, 0, 0, 100, 10),
                     [&](BoardNode& n) { n.Props = line_props.Raw(); })};
  Props edge_props{.Ends = {0, 0, 1, 0}};
  Nodes edge = {With(MakeNode("e", kNodeLine, 0, 0, 100, 1),
                     [&](BoardNode& n) { n.Props = edge_props.Raw(); })};
  Nodes bad_ink = {With(MakeNode("s", kNodeStroke, 0, 0, 10, 10),
                        [](BoardNode& n) { n.Props = R"({"pts":"A"})"; })};
  Props ink{.Pts = EncodePoints({{0, 0, 1}, {10, 10, 1}}), .BW = 10, .BH = 10};
  Nodes diagonal = {With(MakeNode("d", kNodeStroke, 0, 0, 20, 20),
                         [&](BoardNode& n) { n.Props = ink.Raw(); })};
  Nodes turned = {With(MakeNode("r", kNodeNote, 0, 0, 100, 20),
                       [](BoardNode& n) { n.Rotation = 90; })};
  struct Case {
    const char* what;
    const Nodes* nodes;
    double x, y;
    std::string want;
  };
  const Case kCases[] = {
      {"inside a frame, away from its outline", &framed, 50, 50, "n"},
      {"inside a frame, over nothing", &framed, 20, 20, ""},
      {"on a frame's border", &framed, 0.5, 70, "f"},
      {"just outside a frame's border", &framed, -1, 70, "f"},
      {"on a frame's title band", &framed, 10, -4, "f"},
      {"past the title band's width", &framed, 60, -4, ""},
      {"line: 3 + t from its segment", &line, 50, 5 + 3 + t, "l"},
      {"line: 3.1 + t from its segment", &line, 50, 5 + 3.1 + t, ""},
      {"line along its box's top edge, above", &edge, 50, -0.5 - t, ""},
      {"line along its box's top edge, below", &edge, 50, 1 + t, "e"},
      {"unreadable ink: anywhere in its box", &bad_ink, 10.5, 10.5, "s"},
      {"ink: on the stroke, stretched", &diagonal, 10, 10, "d"},
      {"ink: away from the stroke", &diagonal, 18, 2, ""},
      {"turned: inside", &turned, 50, 50, "r"},
      {"turned: in the unturned box only", &turned, 90, 10, ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(Hit(*c.nodes, c.x, c.y, t), c.want) << c.what;
}

TEST(BoundsTest, NodesAndGroups) {
  Nodes nodes = {MakeGroup("G"),
                 With(MakeNode("a", kNodeNote, 10, 10, 10, 10, "G"),
                      [](BoardNode& n) { n.Hidden = true; }),
                 With(MakeNode("b", kNodeNote, 30, 0, 10, 5, "G"),
                      [](BoardNode& n) { n.Locked = true; }),
                 MakeNode("c", kNodeNote, -10, -10, 5, 5)};
  EXPECT_EQ(Bounds(nodes, {"ghost"}), (Rect{}));
  EXPECT_EQ(Bounds(nodes, {}), (Rect{}));
  EXPECT_EQ(Bounds(nodes, {"G"}), (Rect{10, 0, 30, 20})) << "an unfitted group counts its members";
  EXPECT_EQ(Bounds(nodes, {"b", "c"}), (Rect{-10, -10, 50, 15}));
  EXPECT_EQ(All(nodes), (Rect{-10, -10, 50, 30}));
  nodes[0].X = -100;
  nodes[0].W = 1;
  nodes[0].H = 1;
  EXPECT_EQ(Bounds(nodes, {"G"}).X, -100) << "a fitted group counts its own box";
}

TEST(InRectTest, Catches) {
  Nodes nodes = {MakeGroup("G"),
                 MakeNode("a", kNodeNote, 10, 10, 10, 10, "G"),
                 MakeNode("b", kNodeNote, 20, 20, 10, 10),
                 With(MakeNode("locked", kNodeNote, 0, 0, 30, 30),
                      [](BoardNode& n) { n.Locked = true; }),
                 With(MakeNode("hidden", kNodeNote, 0, 0, 30, 30),
                      [](BoardNode& n) { n.Hidden = true; })};
  struct Case {
    const char* what;
    Rect r;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"a point both touch", {20, 20, 0, 0}, {"G", "b"}},
      {"a point inside the group only", {15, 15, 0, 0}, {"G"}},
      {"touching an edge", {30, 25, 5, 5}, {"b"}},
      {"around everything", {-50, -50, 200, 200}, {"G", "b"}},
      {"apart", {100, 100, 5, 5}, {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(InRect(nodes, c.r), c.want) << c.what;
}

}  // namespace
}  // namespace lumbra::boards
