#include "boards/history.h"

#include <cstddef>
#include <utility>

namespace lumbra::boards {

void History::Push(const Nodes& nodes, std::string what) {
  key_.clear();
  undo_.push_back(Step{nodes, std::move(what)});
  if (undo_.size() > kMaxUndoSteps) {
    undo_.erase(undo_.begin(),
                undo_.begin() +
                    static_cast<std::ptrdiff_t>(undo_.size() - kMaxUndoSteps));
  }
  redo_.clear();
}

void History::PushOnce(const Nodes& nodes, std::string what, std::string key,
                       core::Time t) {
  if (!key.empty() && key == key_ && t - at_ < kCoalesceWindow &&
      !undo_.empty()) {
    at_ = t;
    return;
  }
  Push(nodes, std::move(what));
  key_ = std::move(key);
  at_ = t;
}

namespace {

// Takes the last step of from and saves current on to under its name.
std::optional<Step> SwapHistoryStep(std::vector<Step>& from,
                                    std::vector<Step>& to,
                                    const Nodes& current) {
  if (from.empty()) return std::nullopt;
  Step out = std::move(from.back());
  from.pop_back();
  to.push_back(Step{current, out.What});
  return out;
}

}  // namespace

std::optional<Step> History::Undo(const Nodes& current) {
  return SwapHistoryStep(undo_, redo_, current);
}

std::optional<Step> History::Redo(const Nodes& current) {
  return SwapHistoryStep(redo_, undo_, current);
}

std::string History::UndoName() const {
  return undo_.empty() ? "" : undo_.back().What;
}

std::string History::RedoName() const {
  return redo_.empty() ? "" : redo_.back().What;
}

void History::Clear() {
  undo_.clear();
  redo_.clear();
}

}  // namespace lumbra::boards
