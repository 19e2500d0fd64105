#include "library/library.h"
#include "library/library_internal.h"
#include "library/unlocks_internal.h"

namespace lumbra::library {

UnlockState::UnlockState(std::function<core::Time()> now) {
  throttle_.Now = std::move(now);
}

bool UnlockState::set(std::string_view id, bool open) {
  std::lock_guard lock(mu_);
  if (open) return open_.emplace(id).second;
  auto it = open_.find(id);
  if (it == open_.end()) return false;
  open_.erase(it);
  return true;
}

bool UnlockState::isOpen(std::string_view id) const {
  std::lock_guard lock(mu_);
  return open_.contains(id);
}

std::vector<std::string> UnlockState::closeAll() {
  std::lock_guard lock(mu_);
  std::vector<std::string> out(open_.begin(), open_.end());
  open_.clear();
  return out;
}

std::vector<std::string> UnlockState::list() const {
  std::lock_guard lock(mu_);
  return {open_.begin(), open_.end()};
}

std::shared_ptr<const std::set<std::string, std::less<>>>
UnlockState::snapshot() const {
  std::lock_guard lock(mu_);
  if (open_.empty()) return nullptr;
  return std::make_shared<const std::set<std::string, std::less<>>>(open_);
}

UnlockState::CheckGuard::CheckGuard(UnlockState& state, std::string id)
    : state_(state), id_(std::move(id)) {
  Gate* gate;
  {
    std::lock_guard lock(state_.mu_);
    auto& slot = state_.gates_[id_];
    if (!slot) slot = std::make_unique<Gate>();
    ++slot->users;
    gate = slot.get();
  }
  // The gate stays while users counts this guard.
  gate->mu.lock();
}

UnlockState::CheckGuard::~CheckGuard() {
  std::lock_guard lock(state_.mu_);
  auto it = state_.gates_.find(id_);
  it->second->mu.unlock();
  if (--it->second->users == 0) state_.gates_.erase(it);
}

UnlockState& Library::unlocks() const { return *unlocks_; }

namespace internal {

std::shared_ptr<UnlockState> NewUnlockState(const Library& lib) {
  return std::make_shared<UnlockState>([&lib] { return Now(lib); });
}

}  // namespace internal

}  // namespace lumbra::library
