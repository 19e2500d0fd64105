#include "boards/lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "boards/testing_test.h"

namespace lumbra::boards {
namespace {

using library::kNodeFrame;
using library::kNodeGroup;
using library::kNodeLine;
using library::kNodeNote;
using library::kNodeShape;
using library::kNodeText;
using testing::ExpectNear;
using testing::MakeNode;

// A line with the given props from (0, 0) to (1, 1).
BoardNode Line(std::string id, const Props& props) {
  BoardNode n = MakeNode(std::move(id), kNodeLine, 0, 0, 1, 1);
  n.Props = props.Raw();
  return n;
}

BoardNode Shape(std::string id, std::string_view shape, double x, double y, double w, double h) {
  BoardNode n = MakeNode(std::move(id), kNodeShape, x, y, w, h);
  n.Props = Props{.Shape = std::string(shape)}.Raw();
  return n;
}

TEST(LineTest, PlaceLine) {
  struct Case {
    double x1, y1, x2, y2;
    Rect box;
    std::array<double, 4> ends;
  };
  const Case kCases[] = {
      {10, 10, 10, 50, {10, 10, 1, 40}, {0, 0, 0, 1}},
      {50, 10, 10, 30, {10, 10, 40, 20}, {1, 0, 0, 1}},
      {0, 0, 0, 0, {0, 0, 1, 1}, {0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    BoardNode line = MakeNode("l", kNodeLine, 99, 99, 5, 5);
    line.Rotation = 30;
    Props p{.Width = 3};
    PlaceLine(line, c.x1, c.y1, c.x2, c.y2, p);
    EXPECT_EQ((Rect{line.X, line.Y, line.W, line.H}), c.box) << c.x1 << "," << c.y1;
    EXPECT_EQ(p.Ends, c.ends) << c.x1 << "," << c.y1;
    EXPECT_EQ(line.Rotation, 0);
    EXPECT_EQ(PropsOf(line), p);
    auto ends = LineEnds(line, p);
    ExpectNear(ends[0], {c.x1, c.y1}, "start");
    ExpectNear(ends[1], {c.x2, c.y2}, "end");
  }
}

TEST(LineTest, SidesAndEdges) {
  BoardNode box = MakeNode("b", kNodeNote, 0, 0, 100, 50);
  struct Case {
    const char* what;
    Pos got;
    Pos want;
  };
  BoardNode turned = box;
  turned.Rotation = 90;
  const Case kCases[] = {
      {"middle", Middle(box), {50, 25}},
      {"top", SidePoint(box, "top"), {50, 0}},
      {"right", SidePoint(box, "right"), {100, 25}},
      {"bottom", SidePoint(box, "bottom"), {50, 50}},
      {"left", SidePoint(box, "left"), {0, 25}},
      {"no side", SidePoint(box, "middle"), {50, 25}},
      {"left, turned by 90", SidePoint(turned, "left"), {50, -25}},
      {"box edge to the right", EdgeToward(box, 200, 25), {100, 25}},
      {"box edge up", EdgeToward(box, 50, -100), {50, 0}},
      {"box corner", EdgeToward(box, 150, 75), {100, 50}},
      {"toward the centre", EdgeToward(box, 50, 25), {50, 25}},
      {"ellipse", EdgeToward(Shape("e", "ellipse", 0, 0, 100, 50), 150, 75),
       {50 + 50 / std::sqrt(2.0), 25 + 25 / std::sqrt(2.0)}},
      {"diamond", EdgeToward(Shape("d", "diamond", 0, 0, 100, 50), 150, 75), {75, 37.5}},
      {"a note ignores a shape prop",
       EdgeToward(
           [] {
             BoardNode n = MakeNode("n", kNodeNote, 0, 0, 100, 50);
             n.Props = R"({"shape":"ellipse"})";
             return n;
           }(),
           150, 75),
       {100, 50}},
      {"turned box edge", EdgeToward(turned, 50, 200), {50, 75}},
      {"no size", EdgeToward(MakeNode("z", kNodeNote, 10, 10, 0, 20), 50, 50), {10, 20}},
  };
  for (const auto& c : kCases) ExpectNear(c.got, c.want, c.what);
}

TEST(RouteTest, BoundEnds) {
  Nodes side_by_side = {MakeNode("a", kNodeNote, 0, 0, 100, 100),
                        MakeNode("b", kNodeNote, 200, 50, 100, 100),
                        Line("l", {.From = End{"a", ""}, .To = End{"b", ""}})};
  Route(side_by_side);
  // On the line through the centres (50, 50) and (250, 100).
  auto ends = LineEnds(side_by_side[2], PropsOf(side_by_side[2]));
  ExpectNear(ends[0], {100, 62.5}, "start on a's right edge");
  ExpectNear(ends[1], {200, 87.5}, "end on b's left edge");

  BoardNode turned = MakeNode("t", kNodeNote, 0, 0, 100, 50);
  turned.Rotation = 90;
  Nodes sided = {turned, Line("l", {.From = End{"t", "left"}})};
  Route(sided);
  ExpectNear(LineEnds(sided[1], PropsOf(sided[1]))[0], {50, -25}, "turned left side");
  EXPECT_EQ(PropsOf(sided[1]).From, (End{"t", "left"}));
}

TEST(RouteTest, LetsGoOfWhatCannotHoldAnEnd) {
  Props free_end{.Ends = {0.5, 0.5, 1, 1}, .From = End{"x", ""}};
  struct Case {
    const char* what;
    Nodes others;
  };
  const Case kCases[] = {
      {"a deleted node", {}},
      {"a frame", {MakeNode("x", kNodeFrame, 50, 50, 10, 10)}},
      {"a group", {MakeNode("x", kNodeGroup, 50, 50, 10, 10)}},
      {"another line", {MakeNode("x", kNodeLine, 50, 50, 10, 10)}},
  };
  for (const auto& c : kCases) {
    BoardNode line = MakeNode("l", kNodeLine, 0, 0, 20, 20);
    line.Props = free_end.Raw();
    EXPECT_TRUE(RouteLine(line, c.others)) << c.what;
    Props p = PropsOf(line);
    EXPECT_FALSE(p.From.has_value()) << c.what;
    auto ends = LineEnds(line, p);
    ExpectNear(ends[0], {10, 10}, c.what);
    ExpectNear(ends[1], {20, 20}, c.what);
  }
  BoardNode self = MakeNode("l", kNodeNote, 0, 0, 20, 20);
  self.Kind = std::string(kNodeLine);
  self.Props = Props{.Ends = {0, 0, 1, 1}, .To = End{"l", ""}}.Raw();
  EXPECT_TRUE(RouteLine(self, {self}));
  EXPECT_FALSE(PropsOf(self).Bound()) << "a line bound to itself";

  BoardNode unbound = Line("u", {.Width = 2});
  EXPECT_FALSE(RouteLine(unbound, {}));
  // Routing a routed line again changes nothing.
  Nodes nodes = {MakeNode("a", kNodeNote, 0, 0, 10, 10), MakeNode("b", kNodeNote, 50, 0, 10, 10),
                 Line("l", {.From = End{"a", ""}, .To = End{"b", "left"}})};
  EXPECT_TRUE(RouteLine(nodes[2], nodes));
  EXPECT_FALSE(RouteLine(nodes[2], nodes));
}

TEST(RouteTest, RouteOnlyAndLinked) {
  Nodes nodes = {MakeNode("a", kNodeNote, 0, 0, 10, 10),
                 MakeNode("b", kNodeNote, 50, 0, 10, 10),
                 MakeNode("G", kNodeGroup, 0, 0, 0, 0),
                 MakeNode("c", kNodeNote, 0, 50, 10, 10, "G"),
                 Line("ab", {.From = End{"a", ""}, .To = End{"b", ""}}),
                 Line("bc", {.From = End{"b", ""}, .To = End{"c", ""}}),
                 Line("free", {.Ends = {0, 0, 1, 1}})};
  EXPECT_EQ(Linked(nodes, {"a"}), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(Linked(nodes, {"G"}), (std::vector<std::string>{"bc"})) << "through a member";
  EXPECT_EQ(Linked(nodes, {"b"}), (std::vector<std::string>{"ab", "bc"}));
  EXPECT_EQ(Linked(nodes, {"free", "bc"}), (std::vector<std::string>{"bc"}));

  Nodes routed = nodes;
  RouteOnly(routed, {"bc", "a"});
  EXPECT_EQ(routed[4], nodes[4]) << "a line not named stays";
  EXPECT_NE(routed[5], nodes[5]);
  Nodes none = nodes;
  RouteOnly(none, {});
  EXPECT_EQ(none, nodes);
}

TEST(RouteTest, DetachAndConnections) {
  Nodes nodes = {MakeNode("a", kNodeNote, 0, 0, 10, 10),
                 MakeNode("b", kNodeNote, 50, 0, 10, 10),
                 Line("l", {.From = End{"a", "top"}, .To = End{"b", ""}}),
                 Line("free", {.Ends = {0, 0, 1, 1}})};
  EXPECT_EQ(Connections(nodes),
            (std::vector<Connection>{{.Line = "l", .From = "a", .To = "b", .FromSide = "top"}}));
  EXPECT_EQ(Arrangeable(nodes, {"a", "l", "free", "ghost"}),
            (std::vector<std::string>{"a", "free", "ghost"}));
  Nodes before = nodes;
  Detach(nodes, {"l", "a"});
  Props p = PropsOf(nodes[2]);
  EXPECT_EQ(p.From, (End{"a", "top"}));
  EXPECT_FALSE(p.To.has_value());
  EXPECT_EQ(nodes[2].X, before[2].X) << "the ends do not move";
  EXPECT_EQ(p.Ends, PropsOf(before[2]).Ends);
  Detach(nodes, {"a"});
  EXPECT_EQ(PropsOf(nodes[2]).From, (End{"a", "top"})) << "lines not chosen keep their ends";
}

TEST(AnchorTest, Sides) {
  BoardNode n = MakeNode("n", kNodeNote, 0, 0, 100, 100);
  EXPECT_EQ(Anchor(n, 50, -12, 50, -200, 12), (Anchored{"top", {50, 0}}));
  EXPECT_EQ(Anchor(n, 112, 50, 0, 0, 12), (Anchored{"right", {100, 50}}));
  Anchored far = Anchor(n, 50, -12.5, 50, -200, 12);
  EXPECT_EQ(far.Side, "");
  ExpectNear(far.At, {50, 0}, "edge toward q");
}

TEST(BindTargetTest, Finds) {
  BoardNode shape = Shape("s", "rect", 0, 0, 100, 100);
  BoardNode label = MakeNode("label", kNodeText, 20, 40, 60, 20);
  BoardNode wide = MakeNode("wide", kNodeText, 20, 40, 120, 20);
  BoardNode hidden = MakeNode("h", kNodeNote, 0, 0, 100, 100);
  hidden.Hidden = true;
  BoardNode locked = MakeNode("k", kNodeNote, 0, 0, 100, 100);
  locked.Locked = true;
  BoardNode frame = MakeNode("f", kNodeFrame, 0, 0, 100, 100);
  BoardNode line = MakeNode("l", kNodeLine, 0, 0, 100, 100);
  struct Case {
    const char* what;
    Nodes nodes;
    double x, y;
    std::string want;
  };
  const Case kCases[] = {
      {"nothing", {shape}, 200, 200, ""},
      {"a shape", {shape}, 50, 50, "s"},
      {"within tolerance", {shape}, 101, 50, "s"},
      {"a label inside a shape", {shape, label}, 50, 50, "s"},
      {"a label sticking out", {shape, wide}, 50, 50, "wide"},
      {"a label alone", {label}, 50, 50, "label"},
      {"over a hidden node", {shape, hidden}, 50, 50, "s"},
      {"over a locked node", {shape, locked}, 50, 50, "k"},
      {"frames and lines hold no ends", {shape, frame, line}, 50, 50, "s"},
  };
  for (const auto& c : kCases) EXPECT_EQ(BindTarget(c.nodes, "l", c.x, c.y, 1), c.want) << c.what;
}

TEST(LineTest, Names) {
  for (const char* side : {"", "top", "right", "bottom", "left"}) EXPECT_TRUE(ValidSide(side));
  EXPECT_FALSE(ValidSide("middle"));
  EXPECT_FALSE(ValidSide("Top"));
  for (const char* kind : {"note", "item", "text", "shape", "sticker"}) {
    EXPECT_TRUE(Bindable(kind)) << kind;
  }
  for (const char* kind : {"line", "stroke", "frame", "group", "blob"}) {
    EXPECT_FALSE(Bindable(kind)) << kind;
  }
}

}  // namespace
}  // namespace lumbra::boards
