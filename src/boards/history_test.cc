#include "boards/history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "boards/testing_test.h"

namespace lumbra::boards::history_test {
namespace {

using library::kNodeNote;
using testing::MakeNode;

// A node list told apart by n: one note at x = n.
Nodes Board(int n) { return {MakeNode("a", kNodeNote, n, 0, 10, 10)}; }

core::Time At(double seconds) {
  return core::Time{} + std::chrono::duration_cast<core::Time::duration>(
                            std::chrono::duration<double>(seconds));
}

// The names of the steps Undo gives, newest first, undoing everything.
std::vector<std::string> UndoAll(History& h) {
  std::vector<std::string> names;
  while (std::optional<Step> s = h.Undo({})) names.push_back(s->What);
  return names;
}

TEST(HistoryTest, KeepsTheNewestSteps) {
  History h;
  for (int i = 0; i <= 200; ++i) h.Push(Board(i), "push " + std::to_string(i));
  EXPECT_EQ(h.UndoName(), "push 200");
  std::vector<std::string> names = UndoAll(h);
  ASSERT_EQ(names.size(), 200u);
  EXPECT_EQ(names.front(), "push 200");
  EXPECT_EQ(names.back(), "push 1") << "the first push is gone";
}

TEST(HistoryTest, UndoAndRedoTradeSnapshots) {
  History h;
  h.Push(Board(1), "move");
  h.Push(Board(2), "recolour");

  std::optional<Step> undone = h.Undo(Board(3));
  ASSERT_TRUE(undone.has_value());
  EXPECT_EQ(*undone, (Step{Board(2), "recolour"}));
  EXPECT_EQ(h.RedoName(), "recolour");
  EXPECT_EQ(h.UndoName(), "move");

  std::optional<Step> redone = h.Redo(Board(2));
  ASSERT_TRUE(redone.has_value());
  EXPECT_EQ(*redone, (Step{Board(3), "recolour"})) << "the snapshot Undo saved";
  EXPECT_FALSE(h.CanRedo());
  EXPECT_EQ(h.UndoName(), "recolour");
  // Redo saved the state it replaced: undoing again gives it back.
  EXPECT_EQ(h.Undo(Board(3)), (Step{Board(2), "recolour"}));

  // A push after an undo drops what could be redone.
  ASSERT_TRUE(h.CanRedo());
  h.Push(Board(4), "add");
  EXPECT_FALSE(h.CanRedo());
  EXPECT_EQ(h.RedoName(), "");
}

TEST(HistoryTest, NothingToUndoOrRedo) {
  History h;
  EXPECT_FALSE(h.CanUndo());
  EXPECT_EQ(h.Undo(Board(1)), std::nullopt);
  EXPECT_FALSE(h.CanRedo()) << "a failed undo saves nothing";
  EXPECT_EQ(h.Redo(Board(1)), std::nullopt);
  EXPECT_FALSE(h.CanUndo()) << "a failed redo saves nothing";
  EXPECT_EQ(h.UndoName(), "");

  h.Push({}, "empty board");
  h.Push(Board(1), "add");
  h.Clear();
  EXPECT_FALSE(h.CanUndo());
  EXPECT_FALSE(h.CanRedo());
}

TEST(HistoryTest, PushOnceMergesQuickRuns) {
  struct Call {
    std::string key;
    double at;                // seconds
    bool push_first = false;  // a plain Push just before
  };
  struct Case {
    const char* what;
    std::vector<Call> calls;
    size_t steps;
  };
  const Case kCases[] = {
      {"gaps under 1.5 s", {{"colour", 0}, {"colour", 1}, {"colour", 2.2}}, 1},
      {"a gap of 1.6 s",
       {{"colour", 0}, {"colour", 1}, {"colour", 2.2}, {"colour", 3.8}},
       2},
      {"exactly 1.5 s", {{"colour", 0}, {"colour", 1.5}}, 2},
      {"an earlier time", {{"colour", 5}, {"colour", 1}}, 1},
      {"another key", {{"colour", 0}, {"width", 0.5}}, 2},
      {"an empty key", {{"", 0}, {"", 0.1}, {"", 0.2}}, 3},
      {"a push between", {{"colour", 0}, {"colour", 0.5, true}}, 3},
  };
  for (const auto& c : kCases) {
    History h;
    int n = 0;
    for (const Call& call : c.calls) {
      ++n;
      if (call.push_first) h.Push(Board(100 + n), "push");
      h.PushOnce(Board(n), "call " + std::to_string(n), call.key, At(call.at));
    }
    std::vector<std::string> names = UndoAll(h);
    EXPECT_EQ(names.size(), c.steps) << c.what;
  }
}

TEST(HistoryTest, TheFirstStepOfARunUndoesIt) {
  History h;
  h.PushOnce(Board(1), "colour", "colour", At(0));
  h.PushOnce(Board(2), "colour", "colour", At(1));
  h.PushOnce(Board(3), "colour", "colour", At(2));
  EXPECT_EQ(h.Undo(Board(4)), (Step{Board(1), "colour"}));
  EXPECT_FALSE(h.CanUndo());

  // The run's key outlives Clear, but with nothing to undo the next call
  // starts a step of its own, which the call after joins.
  h.Clear();
  h.PushOnce(Board(5), "colour", "colour", At(2.5));
  h.PushOnce(Board(6), "colour", "colour", At(3));
  EXPECT_EQ(UndoAll(h).size(), 1u);
}

}  // namespace
}  // namespace lumbra::boards::history_test
