#include "jobs/tasks.h"

#include <utility>

#include "core/log.h"

namespace lumbra::jobs {

Tasks::~Tasks() { Wait(); }

std::vector<std::jthread> Tasks::TakeEnded() {
  std::vector<std::jthread> out;
  out.reserve(ended_.size());
  for (uint64_t id : ended_) {
    auto it = live_.find(id);
    out.push_back(std::move(it->second));
    live_.erase(it);
  }
  ended_.clear();
  return out;
}

void Tasks::Spawn(std::function<void()> fn) {
  std::vector<std::jthread> ended;
  {
    std::lock_guard lock(mu_);
    ended = TakeEnded();
    uint64_t id = next_++;
    // The task reports its end under mu_, so it cannot do so before its thread
    // is in live_.
    live_.emplace(id, std::jthread([this, id, fn = std::move(fn)] {
                    core::RunLogPanic("jobs: task", fn);
                    std::lock_guard lock(mu_);
                    ended_.push_back(id);
                    cv_.notify_all();
                  }));
  }
  // Joined outside mu_: an ended task still needs mu_ to leave.
  ended.clear();
}

void Tasks::Wait() {
  std::vector<std::jthread> ended;
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return ended_.size() == live_.size(); });
    ended = TakeEnded();
  }
  ended.clear();
}

}  // namespace lumbra::jobs
