#include "boards/resize.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "boards/props.h"
#include "boards/testing_test.h"

namespace lumbra::boards::resize_test {
namespace {

using library::kNodeGroup;
using library::kNodeLine;
using library::kNodeNote;
using library::kNodeShape;
using library::kNodeText;
using testing::ExpectNear;
using testing::MakeGroup;
using testing::MakeNode;

TEST(ResizeTest, Handles) {
  const Rect r{10, 20, 100, 50};
  struct Case {
    int handle;
    Pos point;
    std::vector<double> xs, ys;
  };
  const Case kCases[] = {
      {0, {10, 20}, {10}, {20}},   {1, {60, 20}, {}, {20}},
      {2, {110, 20}, {110}, {20}}, {3, {110, 45}, {110}, {}},
      {4, {110, 70}, {110}, {70}}, {5, {60, 70}, {}, {70}},
      {6, {10, 70}, {10}, {70}},   {7, {10, 45}, {10}, {}},
      {8, {60, 45}, {}, {}},       {-1, {60, 45}, {}, {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HandlePoint(c.handle, r), c.point) << c.handle;
    MovingEdges e = Edges(c.handle, r);
    EXPECT_EQ(e.X, c.xs) << c.handle;
    EXPECT_EQ(e.Y, c.ys) << c.handle;
  }
}

TEST(ResizeTest, Resize) {
  const Rect start{0, 0, 100, 50};
  struct Case {
    const char* what;
    int handle;
    bool aspect;
    double dx, dy;
    Rect want;
  };
  const Case kCases[] = {
      {"bottom-right past the top-left", 4, false, -1000, -1000, {0, 0, 4, 4}},
      {"top-left past the right", 0, false, 200, 0, {96, 0, 4, 50}},
      {"top-left past the bottom", 0, false, 0, 200, {0, 46, 100, 4}},
      {"top middle ignores dx", 1, false, 30, -10, {0, -10, 100, 60}},
      {"left middle", 7, false, -20, 99, {-20, 0, 120, 50}},
      {"bottom-left", 6, false, 10, 10, {10, 0, 90, 60}},
      {"top-right with aspect, the width leads",
       2,
       true,
       100,
       0,
       {0, -50, 200, 100}},
      {"right middle with aspect", 3, true, 100, 0, {0, -25, 200, 100}},
      {"bottom middle with aspect", 5, true, 0, 50, {-50, 0, 200, 100}},
      {"top-left with aspect, the height leads",
       0,
       true,
       0,
       -50,
       {-100, -50, 200, 100}},
      {"bottom-right with aspect, a tie: the width leads",
       4,
       true,
       50,
       -25,
       {0, 0, 150, 75}},
      {"with aspect, the derived side may drop below the minimum",
       3,
       true,
       -1000,
       0,
       {0, 24, 4, 2}},
      {"no handle", 9, false, 50, 50, start},
      {"no handle, with aspect", 9, true, 50, 50, start},
  };
  for (const auto& c : kCases) {
    ExpectNear(Resize(c.handle, c.aspect, start, c.dx, c.dy), c.want, c.what);
  }
  // Without a size, the aspect is left alone.
  ExpectNear(Resize(4, true, {0, 0, 0, 50}, 10, 10), {0, 0, 10, 60},
             "zero width");
}

TEST(ScaleTest, StretchesBoxesAndSizes) {
  const std::string kSized = Props{.Width = 4, .Size = 20, .Radius = 8}.Raw();
  auto node = [&](std::string id, std::string_view kind,
                  std::string parent = "") {
    BoardNode n =
        MakeNode(std::move(id), kind, 50, 50, 10, 10, std::move(parent));
    n.Props = kSized;
    return n;
  };
  const Nodes source = {
      node("text", kNodeText), node("shape", kNodeShape),
      node("line", kNodeLine), node("note", kNodeNote),
      MakeGroup("G"),          node("member", kNodeShape, "G"),
      node("thin", kNodeNote), node("left", kNodeNote)};
  const std::vector<std::string> ids = {"text", "shape", "line",
                                        "note", "G",     "thin"};

  {  // Halved on both axes.
    Nodes target = source;
    target[static_cast<size_t>(Index(target, "thin"))].W = 1;
    Nodes from = target;
    target[0].Rotation = 30;
    target[static_cast<size_t>(Index(target, "note"))].Props = "{\"mark\":1}";
    Scale(target, from, ids, {0, 0, 100, 100}, {0, 0, 50, 50});
    auto at = [&](const char* id) {
      return target[static_cast<size_t>(Index(target, id))];
    };
    ExpectNear(Rect{at("text").X, at("text").Y, at("text").W, at("text").H},
               {25, 25, 5, 5}, "text box");
    EXPECT_EQ(at("text").Rotation, 30) << "rotation stays";
    EXPECT_EQ(PropsOf(at("text")).Size, 10);
    EXPECT_EQ(PropsOf(at("text")).Width, 4)
        << "a text's width is no size of it";
    EXPECT_EQ(PropsOf(at("shape")).Width, 2);
    EXPECT_EQ(PropsOf(at("shape")).Radius, 4);
    EXPECT_EQ(PropsOf(at("shape")).Size, 20);
    EXPECT_EQ(PropsOf(at("line")).Width, 2);
    EXPECT_EQ(at("note").Props, "{\"mark\":1}")
        << "other kinds keep their props";
    EXPECT_EQ(at("note").W, 5);
    EXPECT_EQ(at("member").X, 25) << "a group scales its members";
    EXPECT_EQ(PropsOf(at("member")).Width, 2);
    EXPECT_EQ(at("thin").W, 1) << "never thinner than 1";
    EXPECT_EQ(at("left").X, 50) << "not among the ids";
  }
  {  // Twice as wide: boxes stretch, sizes keep the smaller factor 1.
    Nodes target = source;
    Scale(target, source, {"shape"}, {0, 0, 100, 100}, {0, 0, 200, 100});
    const BoardNode& s = target[1];
    ExpectNear(Rect{s.X, s.Y, s.W, s.H}, {100, 50, 20, 10}, "stretched");
    EXPECT_EQ(PropsOf(s).Width, 4);
  }
  {  // The source decides, not what the target held.
    Nodes target = source;
    target[1].X = 999;
    target[1].Props = Props{.Width = 100}.Raw();
    Scale(target, source, {"shape"}, {0, 0, 100, 100}, {10, 0, 100, 100});
    EXPECT_EQ(target[1].X, 60);
    EXPECT_EQ(PropsOf(target[1]).Width, 4);
  }
  {  // An old box without width changes nothing.
    Nodes target = source;
    Scale(target, source, ids, {0, 0, 0, 100}, {0, 0, 50, 50});
    EXPECT_EQ(target, source);
  }
  {  // A new box without size: boxes shrink to 1, props are copied as they
     // were.
    Nodes target = source;
    target[1].Props = "";
    Scale(target, source, {"shape"}, {0, 0, 100, 100}, {0, 0, 0, 100});
    EXPECT_EQ(target[1].W, 1);
    EXPECT_EQ(target[1].Props, kSized);
  }
}

}  // namespace
}  // namespace lumbra::boards::resize_test
