#include "library/boards/board_edit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/bus.h"
#include "core/json.h"
#include "library/boards/board_store.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using fixture::kNowMS;
using fixture::ms;

BoardNode note(std::string id) {
  BoardNode n;
  n.ID = std::move(id);
  n.Kind = "note";
  n.W = 10;
  n.H = 10;
  n.Props = R"({"text":"hi"})";
  return n;
}

// Records the order of the two board events and keeps each BoardEdited.
class BoardEditTest : public fixture::LibraryTest {
 protected:
  void SetUp() override {
    fixture::LibraryTest::SetUp();
    stop_content_ = core::On<ContentChanged>(&bus_, [this](const ContentChanged& ev) {
      if (ev.What == "boards") order_.push_back("content");
    });
    stop_edited_ = core::On<BoardEdited>(&bus_, [this](const BoardEdited& ev) {
      order_.push_back("edited");
      edited_.push_back(ev);
    });
    auto b = CreateBoard(*lib_, kCtx, "Plan", {note("a"), note("b")});
    ASSERT_TRUE(b) << b.error().Message();
    board_ = *b;
    order_.clear();
  }
  void TearDown() override {
    stop_content_();
    stop_edited_();
    fixture::LibraryTest::TearDown();
  }

  core::Result<BoardEditResult> edit(const BoardEditFunc& fn) {
    return EditBoard(*lib_, kCtx, board_.ID, "agent", "test_edit", fn);
  }

  std::string sidecar() {
    return testutil::ReadFile(BoardFile(*lib_, board_.ID));
  }

  Board board_;
  std::vector<std::string> order_;
  std::vector<BoardEdited> edited_;
  core::Unsubscribe stop_content_, stop_edited_;
};

TEST_F(BoardEditTest, AFailingEditStoresAndPublishesNothing) {
  const std::string before = sidecar();
  bool called = false;
  auto r = edit([&](const Board&, std::vector<BoardNode>& nodes)
                    -> core::Result<BoardEdit> {
    called = true;
    nodes.clear();
    return core::Fail("no room on the board");
  });
  ASSERT_FALSE(r);
  EXPECT_TRUE(called);
  EXPECT_EQ(r.error().Message(), "no room on the board");
  EXPECT_EQ(sidecar(), before);
  EXPECT_EQ(BoardByID(*lib_, kCtx, board_.ID)->UpdatedAt, board_.UpdatedAt);
  EXPECT_EQ(BoardNodes(*lib_, kCtx, board_.ID)->size(), 2u);
  EXPECT_TRUE(order_.empty());
}

TEST_F(BoardEditTest, RefusalsBeforeAndAfterTheEditFunction) {
  int calls = 0;
  auto count = [&](const Board&, std::vector<BoardNode>&)
      -> core::Result<BoardEdit> {
    ++calls;
    return BoardEdit{};
  };
  auto missing = EditBoard(*lib_, kCtx, "NOSUCH", "agent", "x", count);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "board NOSUCH: not found");
  auto bad = EditBoard(*lib_, kCtx, "../x", "agent", "x", count);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(core::Is(bad.error(), core::ErrInvalidRequest));
  EXPECT_EQ(calls, 0);

  const std::string before = sidecar();
  struct Case {
    BoardEdit change;
    std::string message;
  } cases[] = {
      {{.Name = " \n"}, "board " + board_.ID + ": empty name: invalid request"},
      {{.Nodes = std::vector<BoardNode>{BoardNode{.ID = "z", .Kind = "blob"}}},
       "board node: kind \"blob\": invalid request"},
  };
  for (const Case& c : cases) {
    auto r = edit([&](const Board&, std::vector<BoardNode>&)
                      -> core::Result<BoardEdit> { return c.change; });
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().Message(), c.message);
  }
  EXPECT_EQ(sidecar(), before);
  EXPECT_TRUE(order_.empty());
}

TEST_F(BoardEditTest, AnEmptyEditMovesTheVersionAndPublishesBothEvents) {
  auto r = edit([](const Board&, std::vector<BoardNode>&)
                    -> core::Result<BoardEdit> { return BoardEdit{}; });
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(order_, (std::vector<std::string>{"content", "edited"}));
  ASSERT_EQ(edited_.size(), 1u);
  const BoardEdited& ev = edited_[0];
  EXPECT_FALSE(ev.NodesChanged);
  EXPECT_EQ(ev.Nodes, ev.Before);
  EXPECT_EQ(ev.Nodes.size(), 2u);
  EXPECT_EQ(ev.By, "agent");
  EXPECT_EQ(ev.What, "test_edit");
  EXPECT_EQ(ev.Library, lib_->ID());
  EXPECT_EQ(ev.Board.Nodes, 2);
  EXPECT_GT(ev.Board.UpdatedAt, board_.UpdatedAt);
  EXPECT_EQ(BoardByID(*lib_, kCtx, board_.ID)->UpdatedAt, ev.Board.UpdatedAt);
  auto file = core::ParseJSON(sidecar());
  EXPECT_EQ((*file)["board"]["updatedAt"], "2024-05-01T18:31:00.001+08:00");
}

TEST_F(BoardEditTest, NodesNamePinAndBeforeStayApart) {
  now_ += std::chrono::hours(1);
  ASSERT_TRUE(UpdateBoard(*lib_, kCtx, board_.ID, {.Pinned = true}));
  const core::Time pinned = now_;
  now_ += std::chrono::hours(1);
  order_.clear();

  auto r = edit([](const Board&, std::vector<BoardNode>& nodes)
                    -> core::Result<BoardEdit> {
    nodes[0].Props = R"({"text":"changed"})";
    nodes.push_back(note("c"));
    return BoardEdit{.Nodes = nodes, .Name = "Renamed", .Pinned = true};
  });
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Board.Name, "Renamed");
  EXPECT_EQ(r->Board.PinnedAt, pinned);
  EXPECT_EQ(r->Board.Nodes, 3);
  ASSERT_EQ(edited_.size(), 1u);
  EXPECT_TRUE(edited_[0].NodesChanged);
  EXPECT_EQ(edited_[0].Before[0].Props, R"({"text":"hi"})");
  EXPECT_EQ(edited_[0].Nodes, r->Nodes);
  EXPECT_EQ(*BoardNodes(*lib_, kCtx, board_.ID), r->Nodes);

  auto cleared = edit([](const Board&, std::vector<BoardNode>&)
                          -> core::Result<BoardEdit> {
    return BoardEdit{.Nodes = std::vector<BoardNode>{}, .Pinned = false};
  });
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(BoardNodes(*lib_, kCtx, board_.ID)->empty());
  EXPECT_EQ(BoardByID(*lib_, kCtx, board_.ID)->PinnedAt, core::Time{});
  auto file = core::ParseJSON(sidecar());
  EXPECT_TRUE((*file)["nodes"].empty());
  EXPECT_EQ((*file)["board"]["name"], "Renamed");
}

}  // namespace
}  // namespace lumbra::library
