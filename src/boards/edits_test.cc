#include "boards/edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boards/boxes.h"
#include "boards/edits_internal.h"
#include "boards/lines.h"
#include "boards/props.h"
#include "boards/testing_test.h"

namespace lumbra::boards {
namespace {

using library::kNodeLine;
using library::kNodeNote;
using testing::IDsOf;
using testing::MakeGroup;
using testing::MakeNode;
using IDs = std::vector<std::string>;

BoardNode Note(std::string id, std::string parent = "") {
  return MakeNode(std::move(id), kNodeNote, 0, 0, 10, 10, std::move(parent));
}

// Flat notes a, b, c, d.
Nodes Flat() { return {Note("a"), Note("b"), Note("c"), Note("d")}; }

// x, then the group G of m1 and m2, then y.
Nodes WithGroup() { return {Note("x"), MakeGroup("G"), Note("m1", "G"), Note("m2", "G"), Note("y")}; }

TEST(MoveTest, MovesDescendants) {
  Nodes nodes = WithGroup();
  IDSet moved = Move(nodes, {"G"}, 5, -2);
  EXPECT_EQ(moved, (IDSet{"G", "m1", "m2"}));
  EXPECT_EQ(nodes[2].X, 5);
  EXPECT_EQ(nodes[3].Y, -2);
  EXPECT_EQ(nodes[0].X, 0);
  nodes = WithGroup();
  EXPECT_EQ(Move(nodes, {"m1"}, 1, 1), (IDSet{"m1"}));
  EXPECT_EQ(nodes[3].X, 0) << "a member moves alone";
}

TEST(RestackTest, Modes) {
  struct Case {
    const char* what;
    Nodes nodes;
    IDs ids;
    int mode;
    IDs want;
  };
  const Case kCases[] = {
      {"to front, already on top", Flat(), {"d"}, kToFront, {"a", "b", "c", "d"}},
      {"to front", Flat(), {"b"}, kToFront, {"a", "c", "d", "b"}},
      {"to back", Flat(), {"c", "b"}, kToBack, {"b", "c", "a", "d"}},
      {"forward, two adjacent below one", Flat(), {"b", "c"}, kForward, {"a", "d", "b", "c"}},
      {"forward, already on top", Flat(), {"d"}, kForward, {"a", "b", "c", "d"}},
      {"backward", Flat(), {"c"}, kBackward, {"a", "c", "b", "d"}},
      {"backward, two apart", Flat(), {"b", "d"}, kBackward, {"b", "a", "d", "c"}},
      {"a member moves its group", WithGroup(), {"m2"}, kToBack, {"G", "m1", "m2", "x", "y"}},
      {"a group passes one unit", WithGroup(), {"G"}, kForward, {"x", "y", "G", "m1", "m2"}},
      {"mode 0 gathers units",
       {MakeGroup("G"), Note("x"), Note("m", "G")}, {}, 0, {"G", "m", "x"}},
      {"unknown ids", Flat(), {"ghost"}, kToFront, {"a", "b", "c", "d"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(IDsOf(Restack(c.nodes, c.ids, c.mode)), c.want) << c.what;
}

TEST(RestackTest, LoopingParentsLoseNoNode) {
  // Parent ids that loop reach no top-level node; their nodes still stay.
  Nodes nodes = {Note("a"), Note("p", "q"), Note("q", "p"), Note("b")};
  for (int mode : {kToFront, kToBack, kForward, kBackward, 0}) {
    Nodes out = Restack(nodes, {"a"}, mode);
    EXPECT_EQ(out.size(), nodes.size()) << mode;
    IDs ids = IDsOf(out);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (IDs{"a", "b", "p", "q"})) << mode;
  }
  // Duplicate ids are not copied twice.
  Nodes twice = {Note("a"), Note("a"), Note("m", "a")};
  EXPECT_EQ(IDsOf(Restack(twice, {"a"}, kToFront)), (IDs{"a", "m", "a"}));
}

TEST(MoveToTest, Positions) {
  struct Case {
    const char* what;
    std::string id;
    int position;
    IDs want;
  };
  const Case kCases[] = {
      {"far above", "x", 99, {"G", "m1", "m2", "y", "x"}},
      {"far below", "y", -5, {"y", "x", "G", "m1", "m2"}},
      {"a member moves its group", "m1", 0, {"G", "m1", "m2", "x", "y"}},
      {"between", "x", 1, {"G", "m1", "m2", "x", "y"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(IDsOf(MoveTo(WithGroup(), c.id, c.position)), c.want) << c.what;
  // An unknown id returns the list as it was, units not gathered.
  Nodes scattered = {MakeGroup("G"), Note("x"), Note("m", "G")};
  EXPECT_EQ(MoveTo(scattered, "ghost", 0), scattered);
}

TEST(RemoveTest, GroupsAndLines) {
  Nodes nodes = {MakeGroup("G"), MakeNode("m", kNodeNote, 0, 0, 10, 10, "G"),
                 MakeNode("b", kNodeNote, 100, 0, 10, 10)};
  BoardNode line = MakeNode("l", kNodeLine, 0, 0, 1, 1);
  Props p{.From = End{"m", ""}, .To = End{"b", ""}};
  PlaceLine(line, 10, 5, 100, 5, p);
  nodes.push_back(line);
  Nodes out = Remove(nodes, {"m"});
  EXPECT_EQ(IDsOf(out), (IDs{"b", "l"})) << "the group of the last member goes too";
  Props after = PropsOf(out[1]);
  EXPECT_FALSE(after.From.has_value());
  EXPECT_EQ(after.To, (End{"b", ""}));
  EXPECT_EQ(LineEnds(out[1], after)[0].X, 10) << "the freed end stays";
  EXPECT_EQ(nodes.size(), 4u) << "the given list is not changed";
  EXPECT_EQ(IDsOf(Remove(nodes, {"G"})), (IDs{"b", "l"})) << "a group takes its members";
}

TEST(TidyTest, GroupsAndLines) {
  Nodes nested = {MakeGroup("outer"), MakeGroup("inner", "outer"), Note("n")};
  Tidy(nested);
  EXPECT_EQ(IDsOf(nested), (IDs{"n"})) << "an emptied group goes in turn";

  // Inner groups are fitted before the outer ones that count them.
  Nodes boxes = {MakeGroup("outer"), MakeGroup("inner", "outer"),
                 MakeNode("a", kNodeNote, 0, 0, 10, 10, "inner"),
                 MakeNode("b", kNodeNote, 50, 50, 10, 10, "outer")};
  boxes[1].X = -500;  // a stale box, as after moving a member
  boxes[1].W = 1;
  boxes[1].H = 1;
  Tidy(boxes);
  EXPECT_EQ(Box(boxes[1]), (Rect{0, 0, 10, 10}));
  EXPECT_EQ(Box(boxes[0]), (Rect{0, 0, 60, 60}));
  Nodes again = boxes;
  EXPECT_EQ(Tidy(again), boxes) << "tidying twice changes nothing more";

  Nodes lines = {MakeNode("a", kNodeNote, 0, 0, 10, 10), MakeNode("b", kNodeNote, 50, 0, 10, 10),
                 MakeNode("l", kNodeLine, 0, 0, 1, 1)};
  lines[2].Props = Props{.From = End{"a", "right"}, .To = End{"b", "left"}}.Raw();
  Tidy(lines);
  EXPECT_EQ(Box(lines[2]), (Rect{10, 5, 40, 1})) << "lines are routed";
}

TEST(CopyTest, Copies) {
  Nodes nodes = {MakeGroup("G"), MakeNode("m", kNodeNote, 0, 0, 10, 10, "G"),
                 MakeNode("k", kNodeNote, 20, 0, 10, 10), MakeNode("o", kNodeNote, 90, 0, 5, 5),
                 MakeNode("l", kNodeLine, 0, 0, 50, 50)};
  nodes[2].Locked = true;
  nodes[4].Props = R"({"ends":[0,0,1,1],"from":{"node":"m","side":"top"},"to":{"node":"o"},"x":1})";
  int next = 0;
  auto fresh = [&] { return "new" + std::to_string(next++); };
  Edited out = Copy(nodes, {"G", "k", "l"}, fresh, 20, 20);
  ASSERT_EQ(out.List.size(), 9u);
  EXPECT_EQ(Nodes(out.List.begin(), out.List.begin() + 5), nodes) << "the sources stay";
  EXPECT_EQ(IDsOf(out.List), (IDs{"G", "m", "k", "o", "l", "new0", "new1", "new2", "new3"}));
  EXPECT_EQ(out.IDs, (IDs{"new0", "new2", "new3"}));
  EXPECT_EQ(out.List[6].ParentID, "new0") << "members point to the new group";
  EXPECT_EQ(out.List[6].X, 20);
  EXPECT_FALSE(out.List[7].Locked) << "copies are unlocked";
  EXPECT_EQ(out.List[8].Props, R"({"ends":[0,0,1,1],"from":{"node":"new1","side":"top"},"x":1})")
      << "an end bound to a copied node follows it, others let go";
  EXPECT_EQ(out.List[8].X, 20) << "the line keeps its place, moved";
}

TEST(GroupTest, Gathers) {
  Nodes five = {MakeNode("n0", kNodeNote, 0, 0, 10, 10), MakeNode("n1", kNodeNote, 5, 5, 10, 10),
                MakeNode("n2", kNodeNote, 0, 0, 10, 10), MakeNode("n3", kNodeNote, 0, 0, 10, 10),
                MakeNode("n4", kNodeNote, 40, 20, 10, 10)};
  Nodes grouped = Group(five, {"n1", "n4"}, "G");
  EXPECT_EQ(IDsOf(grouped), (IDs{"n0", "n2", "n3", "G", "n1", "n4"}));
  EXPECT_EQ(grouped[4].ParentID, "G");
  EXPECT_EQ(grouped[5].ParentID, "G");
  EXPECT_EQ(Box(grouped[3]), (Rect{5, 5, 45, 25})) << "the group's box is fitted";

  EXPECT_EQ(Group(five, {"n1"}, "G"), five) << "one node";
  EXPECT_EQ(Group(five, {"n1", "n1"}, "G"), five) << "one node twice";

  // A member stands for its outermost group: a group of groups.
  Nodes outer = Group(grouped, {"n4", "n0"}, "H");
  EXPECT_EQ(IDsOf(outer), (IDs{"n2", "n3", "H", "n0", "G", "n1", "n4"}));
  EXPECT_EQ(outer[4].ParentID, "H");
  EXPECT_EQ(outer[5].ParentID, "G");
  EXPECT_EQ(Group(grouped, {"n1", "n4"}, "H"), grouped) << "the members of one group";
}

TEST(UngroupTest, Frees) {
  Nodes nodes = {MakeGroup("outer"), MakeGroup("G", "outer"), Note("a", "G"), MakeGroup("inner", "G"),
                 Note("b", "inner"), Note("c")};
  Edited out = Ungroup(nodes, {"c", "G", "ghost"});
  EXPECT_EQ(IDsOf(out.List), (IDs{"outer", "a", "inner", "b", "c"}));
  EXPECT_EQ(out.IDs, (IDs{"a", "inner", "c", "ghost"}));
  EXPECT_EQ(out.List[1].ParentID, "") << "freed members are top-level";
  EXPECT_EQ(out.List[3].ParentID, "inner") << "a member group keeps its members";

  Edited same = Ungroup(nodes, {"c"});
  EXPECT_EQ(same.List, nodes);
  EXPECT_EQ(same.IDs, (IDs{"c"}));
}

}  // namespace
}  // namespace lumbra::boards
