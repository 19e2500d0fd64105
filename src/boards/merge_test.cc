#include "boards/merge.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "boards/merge_internal.h"
#include "boards/props.h"
#include "boards/testing_test.h"

namespace lumbra::boards::merge_test {
namespace {

using internal::mergeNode;
using internal::reordered;
using internal::sameNode;
using internal::sameProps;
using library::kNodeNote;
using library::kNodeShape;
using testing::IDsOf;
using testing::MakeNode;
using IDs = std::vector<std::string>;

// A black note at (x, 0).
BoardNode Note(std::string id, double x = 0) {
  BoardNode n = MakeNode(std::move(id), kNodeNote, x, 0, 10, 10);
  n.Props = Props{.Color = "#000000"}.Raw();
  return n;
}

// nodes with the node of id changed.
Nodes Changed(Nodes nodes, const std::string& id,
              const std::function<void(BoardNode&)>& change) {
  for (BoardNode& n : nodes) {
    if (n.ID == id) change(n);
  }
  return nodes;
}

void Place(BoardNode& n, double x, double y) {
  n.X = x;
  n.Y = y;
}

const BoardNode& Get(const Nodes& nodes, const std::string& id) {
  static const BoardNode kNone;
  int i = Index(nodes, id);
  return i < 0 ? kNone : nodes[static_cast<size_t>(i)];
}

TEST(MergeTest, FieldGroups) {
  const Nodes base = {Note("A"), Note("X", 50)};
  auto moved = [](double x) { return [x](BoardNode& n) { Place(n, x, 7); }; };
  auto recoloured = [](BoardNode& n) {
    n.Props = Props{.Color = "#ff0000"}.Raw();
  };

  // Theirs moved A, mine recoloured it: both changes hold.
  Nodes out = Merge3(base, Changed(base, "A", moved(20)),
                     Changed(base, "A", recoloured));
  EXPECT_EQ(Get(out, "A").X, 20);
  EXPECT_EQ(Get(out, "A").Y, 7);
  EXPECT_EQ(PropsOf(Get(out, "A")).Color, "#ff0000");

  // Both moved A: mine's position.
  out = Merge3(base, Changed(base, "A", moved(20)),
               Changed(base, "A", moved(30)));
  EXPECT_EQ(Get(out, "A").X, 30);

  // Only mine moved A: still mine's.
  out = Merge3(base, base, Changed(base, "A", moved(30)));
  EXPECT_EQ(Get(out, "A").X, 30);

  // Both added N: mine's.
  Nodes theirs_n = base, mine_n = base;
  theirs_n.push_back(Note("N", 1));
  mine_n.push_back(Note("N", 2));
  EXPECT_EQ(Get(Merge3(base, theirs_n, mine_n), "N").X, 2);

  // The other groups, each changed by theirs alone.
  auto theirs = Changed(base, "A", [](BoardNode& n) {
    n.ParentID = "G";
    n.Locked = true;
    n.Hidden = true;
    n.ItemID = "item1";
    n.Rotation = 45;
  });
  out = Merge3(base, theirs, Changed(base, "X", moved(99)));
  EXPECT_TRUE(sameNode(Get(out, "A"), Get(theirs, "A")));
  EXPECT_EQ(Get(out, "X").X, 99);
}

TEST(MergeTest, MergeNodeKeepsMineWhereBothChanged) {
  BoardNode base = Note("A");
  BoardNode theirs = base, mine = base;
  theirs.Locked = true;
  mine.Locked = true;
  theirs.Props = Props{.Color = "#00ff00"}.Raw();
  mine.Props = Props{.Color = "#0000ff"}.Raw();
  theirs.Kind = kNodeShape;
  theirs.W = 20;
  BoardNode out = mergeNode(base, theirs, mine);
  EXPECT_TRUE(out.Locked);
  EXPECT_EQ(PropsOf(out).Color, "#0000ff");
  EXPECT_EQ(out.W, 20);
  EXPECT_EQ(out.Kind, kNodeNote) << "the kind is always mine's";
}

TEST(MergeTest, DeletionsWin) {
  const Nodes base = {Note("A"), Note("X", 50)};
  auto move = [](BoardNode& n) { Place(n, 5, 5); };
  Nodes without_a = {Note("X", 50)};
  EXPECT_EQ(IDsOf(Merge3(base, without_a, Changed(base, "A", move))), IDs{"X"})
      << "theirs deleted what mine moved";
  EXPECT_EQ(IDsOf(Merge3(base, Changed(base, "A", move), without_a)), IDs{"X"})
      << "mine deleted what theirs moved";
}

TEST(MergeTest, StackingOrder) {
  struct Case {
    const char* what;
    IDs base, theirs, mine, want;
  };
  const Case kCases[] = {
      {"theirs added B right above A",
       {"A", "X", "Y"},
       {"A", "B", "X", "Y"},
       {"A", "X", "Y", "M"},
       {"A", "B", "X", "Y", "M"}},
      {"B's only earlier neighbour was deleted here",
       {"A", "X"},
       {"A", "B", "X"},
       {"X"},
       {"B", "X"}},
      {"theirs brought A to the front, mine added C",
       {"A", "X", "Y"},
       {"X", "Y", "A"},
       {"A", "X", "C", "Y"},
       {"X", "C", "Y", "A"}},
      {"C first in mine, theirs reordered",
       {"A", "X"},
       {"X", "A"},
       {"C", "A", "X"},
       {"C", "X", "A"}},
      {"mine restacked, theirs did not",
       {"A", "X", "Y"},
       {"A", "X", "Y", "B"},
       {"Y", "A", "X"},
       {"Y", "B", "A", "X"}},
      {"both added the same id", {"A"}, {"A", "N"}, {"N", "A"}, {"N", "A"}},
      {"mine equal to base",
       {"A", "X", "Y"},
       {"Y", "B", "X"},
       {"A", "X", "Y"},
       {"Y", "B", "X"}},
      {"theirs equal to base",
       {"A", "X", "Y"},
       {"A", "X", "Y"},
       {"C", "Y", "X"},
       {"C", "Y", "X"}},
  };
  auto list = [](const IDs& ids) {
    Nodes out;
    for (const std::string& id : ids) out.push_back(Note(id));
    return out;
  };
  for (const auto& c : kCases) {
    Nodes out = Merge3(list(c.base), list(c.theirs), list(c.mine));
    EXPECT_EQ(IDsOf(out), c.want) << c.what;
    for (size_t i = 0; i < out.size(); ++i)
      EXPECT_EQ(out[i].Z, int64_t(i)) << c.what;
  }
}

TEST(MergeTest, TakesTheirsWhenMineIsBase) {
  Nodes base = {Note("A"), Note("X", 50)};
  base[0].Z = 4;
  base[1].Z = 9;
  Nodes theirs = Changed(base, "X", [](BoardNode& n) {
    n.Props = Props{.Text = "new"}.Raw();
    n.Kind = kNodeShape;
  });
  theirs.push_back(Note("B", 80));
  Nodes out = Merge3(base, theirs, base);
  ASSERT_EQ(out.size(), 3u);
  for (size_t i = 0; i < out.size(); ++i) {
    BoardNode want = theirs[i];
    want.Z = int64_t(i);
    if (want.ID == "X") want.Kind = kNodeNote;
    EXPECT_EQ(out[i], want) << i;
  }
}

TEST(MergeTest, SameProps) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case kCases[] = {
      {"", "", true},
      {"", "{}", true},
      {"null", "", true},
      {"", "  {}  ", true},
      {"", "   ", true},
      {"null", "{}", false},
      {"", "{\"a\":1}", false},
      {"{\"a\": 1, \"b\": [1, 2]}", "{\"a\":1,\"b\":[1,2]}", true},
      {"{\n\t\"a\" :\r\n 1 }", "{\"a\":1}", true},
      {"{\"a\":1,\"b\":2}", "{\"b\":2,\"a\":1}", false},
      {"{\"a\":1}", "{\"a\":1.0}", false},
      {"{\"a\":\"x y\"}", "{\"a\":\"xy\"}", false},
      {"{\"a\":\"q\\\" b\"}", "{\"a\":\"q\\\"b\"}", false},
      {"{\"a\":\"q\\\\\" , \"b\":1}", "{\"a\":\"q\\\\\",\"b\":1}", true},
      {"{a", "{a ", false},
      {"{a", "{a", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(sameProps(c.a, c.b), c.same)
        << "'" << c.a << "' vs '" << c.b << "'";
    EXPECT_EQ(sameProps(c.b, c.a), c.same)
        << "'" << c.b << "' vs '" << c.a << "'";
  }
}

TEST(MergeTest, SameNodeAndReordered) {
  BoardNode a = Note("A");
  BoardNode b = a;
  b.Z = 7;
  b.Props = " {\"color\" : \"#000000\"} ";
  EXPECT_TRUE(sameNode(a, b)) << "Z and white space do not count";
  b.Rotation = 1e-12;
  EXPECT_FALSE(sameNode(a, b));

  Nodes base = {Note("A"), Note("B"), Note("C")};
  EXPECT_FALSE(reordered(base, {Note("A"), Note("N"), Note("C")}))
      << "a deletion and an addition";
  EXPECT_TRUE(reordered(base, {Note("C"), Note("B")}));
  EXPECT_FALSE(reordered(base, {}));
}

}  // namespace
}  // namespace lumbra::boards::merge_test
