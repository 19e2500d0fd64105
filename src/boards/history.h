// The undo history of one board editor: whole snapshots of the node list,
// each named by the change it belongs to.
#ifndef LUMBRA_BOARDS_HISTORY_H_
#define LUMBRA_BOARDS_HISTORY_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "boards/tree.h"
#include "core/timeutil.h"

namespace lumbra::boards {

// The most undo steps a History keeps after a push.
inline constexpr size_t kMaxUndoSteps = 200;

// A run of PushOnce calls with one key, each within this long of the one
// before, makes one step.
inline constexpr core::Time::duration kCoalesceWindow =
    std::chrono::milliseconds(1500);

// One snapshot of a node list.
struct Step {
  std::vector<BoardNode> Nodes;  // the node list as it was
  std::string What;  // the name of the change, for Undo and Redo labels

  bool operator==(const Step&) const = default;
};

// Two lists of snapshots: the steps to undo (oldest first) and the steps
// undone (most recent last). The zero History is empty and ready. It has no
// lock: it belongs to one editor, used from one task at a time.
class History {
 public:
  // Saves nodes as a step named what, before the change is applied. Keeps
  // the newest kMaxUndoSteps steps, empties the redo list and ends any run
  // of PushOnce.
  void Push(const Nodes& nodes, std::string what);

  // Push, unless key is not empty, equals the key of the last PushOnce (with
  // no Push since), t is less than kCoalesceWindow after that key was last
  // used (an earlier t counts too) and there is a step to undo: then the
  // step that began the run stays the one undoing it, and the window starts
  // again at t.
  void PushOnce(const Nodes& nodes, std::string what, std::string key,
                core::Time t);

  // Takes the last undo step, for the caller to make its node list, and
  // saves current on the redo list under that step's name. Nothing, and no
  // change, when there is nothing to undo.
  std::optional<Step> Undo(const Nodes& current);

  // The mirror of Undo: takes the last redo step and saves current on the
  // undo list under its name, without the bound and without emptying
  // anything.
  std::optional<Step> Redo(const Nodes& current);

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // The name of the step Undo would restore, or "".
  std::string UndoName() const;
  // The name of the step Redo would restore, or "".
  std::string RedoName() const;
  // Empties both lists; the key of a PushOnce run stays.
  void Clear();

 private:
  std::vector<Step> undo_;  // oldest first
  std::vector<Step> redo_;  // most recent last
  std::string key_;         // the key of the last PushOnce; "" after Push
  core::Time at_{};         // when key_ was last used
};

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_HISTORY_H_
