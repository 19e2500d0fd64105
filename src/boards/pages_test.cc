#include "boards/pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boards/edits.h"
#include "boards/pages_internal.h"
#include "boards/props.h"
#include "boards/testing_test.h"

namespace lumbra::boards {
namespace {

using library::kNodeFrame;
using library::kNodeItem;
using library::kNodeNote;
using library::kNodeText;
using testing::IDsOf;
using testing::MakeGroup;
using testing::MakeNode;
using IDs = std::vector<std::string>;

BoardNode Frame(std::string id, double x, double y, double w, double h,
                const Props& props, std::string parent = "") {
  BoardNode n =
      MakeNode(std::move(id), kNodeFrame, x, y, w, h, std::move(parent));
  n.Props = props.Raw();
  return n;
}

BoardNode Hidden(BoardNode n) {
  n.Hidden = true;
  return n;
}

void ExpectPages(const std::vector<Page>& got, const std::vector<Page>& want,
                 const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    testing::ExpectNear(got[i].R, want[i].R,
                        what + " page " + std::to_string(i));
    EXPECT_EQ(got[i].Name, want[i].Name) << what << " page " << i;
    EXPECT_EQ(got[i].Frame, want[i].Frame) << what << " page " << i;
  }
}

TEST(FramesTest, OrderAndNextSeq) {
  const Nodes nodes = {Frame("f1", 0, 0, 10, 10, {.Seq = 2}),
                       Frame("f2", 0, 0, 10, 10, {.Seq = 1}),
                       Frame("f3", 0, 0, 10, 10, {.Seq = 1}),
                       Frame("f0", 0, 0, 10, 10, {}),
                       Hidden(Frame("fh", 0, 0, 10, 10, {.Seq = 9})),
                       Hidden(MakeGroup("HG")),
                       Frame("fg", 0, 0, 10, 10, {.Seq = 10}, "HG"),
                       MakeNode("n", kNodeNote, 0, 0, 10, 10)};
  EXPECT_EQ(IDsOf(Frames(nodes)), (IDs{"f0", "f2", "f3", "f1"}))
      << "equal seqs keep the list order; hidden frames and frames in hidden "
         "groups are left out";
  EXPECT_EQ(NextSeq(nodes), 3);
  EXPECT_EQ(NextSeq({}), 1);
  EXPECT_EQ(NextSeq({Frame("neg", 0, 0, 1, 1, {.Seq = -5})}), 1);
  EXPECT_EQ(NextSeq({Frame("half", 0, 0, 1, 1, {.Seq = 2.5})}), 3.5);
}

TEST(PagesTest, OverviewThenFrames) {
  BoardNode turned = Frame("fB", 0, 0, 100, 50, {.Name = "Second", .Seq = 2});
  turned.Rotation = 90;
  const Nodes nodes = {
      MakeNode("note", kNodeNote, 0, 0, 100, 100),
      MakeNode("outside", kNodeItem, 500, 500, 50, 50),
      turned,
      Frame("fA", 200, 0, 100, 100, {.Name = "First", .Seq = 1}),
      MakeNode("inA", kNodeItem, 210, 10, 1000, 10, "fA"),
      Hidden(Frame("fH", 0, 0, 10, 10, {.Seq = 0})),
  };
  ExpectPages(Pages(nodes),
              {{{0, 0, 550, 550}, "", ""},
               {{200, 0, 100, 100}, "First", "fA"},
               {{25, -25, 50, 100}, "Second", "fB"}},
              "content outside frames makes the overview; members of frames do "
              "not count");

  const Nodes framed_only = {
      Frame("fA", 200, 0, 100, 100, {.Name = "Only", .Seq = 1}),
      MakeNode("inA", kNodeItem, 210, 10, 50, 50, "fA")};
  ExpectPages(Pages(framed_only), {{{200, 0, 100, 100}, "Only", "fA"}},
              "all content inside frames: no overview");
}

TEST(PagesTest, NoPages) {
  EXPECT_TRUE(Pages({}).empty());
  EXPECT_TRUE(Pages({Hidden(MakeNode("h", kNodeItem, 0, 0, 10, 10))}).empty());
}

TEST(PagesTest, ReadingOrderWithoutFrames) {
  Nodes nodes = {
      MakeNode("A", kNodeItem, 200, 0, 100, 100),
      MakeNode("B", kNodeItem, 0, 5, 100, 100),
      MakeNode("onA", kNodeNote, 210, 10, 40, 40),
      MakeNode("beside", kNodeNote, 400, 0, 40, 40),
      MakeNode("C", kNodeItem, 0, 300, 100, 100),
      MakeNode("label", kNodeText, 150, 310, 20, 20),
      Hidden(MakeNode("hidden", kNodeNote, 1000, 1000, 10, 10)),
      MakeGroup("G"),
      MakeNode("g1", kNodeNote, 0, 600, 50, 50, "G"),
      MakeNode("g2", kNodeNote, 60, 600, 50, 50, "G"),
  };
  Tidy(nodes);
  // Row 1: the note beside A joins B and A, whose tops differ by 5; the
  // note on A is part of A's page. Row 2: C and the label. Row 3: the group.
  ExpectPages(Pages(nodes),
              {{{0, 0, 440, 650}, "", ""},
               {{0, 5, 100, 100}, "", ""},
               {{200, 0, 100, 100}, "", ""},
               {{400, 0, 40, 40}, "", ""},
               {{0, 300, 100, 100}, "", ""},
               {{150, 310, 20, 20}, "", ""},
               {{0, 600, 110, 50}, "", ""}},
              "reading order");
}

TEST(PageUnitsTest, AnnotationsOnContent) {
  struct Case {
    const char* what;
    BoardNode note;
    bool unit;
  };
  // The picture is {0, 0, 100, 100}; each note is 20 by 20.
  const Case kCases[] = {
      {"wholly on the picture", MakeNode("n", kNodeNote, 10, 10, 20, 20),
       false},
      {"exactly half on it", MakeNode("n", kNodeNote, 90, 10, 20, 20), false},
      {"less than half on it", MakeNode("n", kNodeNote, 91, 10, 20, 20), true},
      {"touching its edge", MakeNode("n", kNodeNote, 100, 10, 20, 20), true},
      {"a sticker on it", MakeNode("n", library::kNodeSticker, 10, 10, 20, 20),
       false},
      {"an item on it is content", MakeNode("n", kNodeItem, 10, 10, 20, 20),
       true},
      {"a frame on it is content", MakeNode("n", kNodeFrame, 10, 10, 20, 20),
       true},
  };
  for (const auto& c : kCases) {
    const Nodes nodes = {c.note, MakeNode("p", kNodeItem, 0, 0, 100, 100)};
    const IDs want = c.unit ? IDs{"n", "p"} : IDs{"p"};
    EXPECT_EQ(internal::pageUnits(nodes, {"n", "p"}), want) << c.what;
  }
}

TEST(ReadingRowsTest, Rows) {
  const Nodes nodes = {MakeNode("c", kNodeItem, 240, 4, 100, 100),
                       MakeNode("a", kNodeItem, 0, 8, 100, 100),
                       MakeNode("b", kNodeItem, 120, 0, 100, 100),
                       MakeNode("low", kNodeItem, 0, 160, 100, 100),
                       MakeNode("tall", kNodeItem, 120, 150, 10, 400)};
  // "low" and "tall" overlap by 100 of low's 100: one row, though their
  // centres lie 190 apart.
  EXPECT_EQ(internal::readingRows(nodes, {"c", "a", "b", "low", "tall"}),
            (std::vector<IDs>{{"a", "b", "c"}, {"low", "tall"}}));
  EXPECT_TRUE(internal::readingRows(nodes, {}).empty());
}

}  // namespace
}  // namespace lumbra::boards
