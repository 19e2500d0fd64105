#include "jobs/timer.h"

#include <utility>
#include <vector>

namespace lumbra::jobs {

std::function<void()> Timer::After(Clock::duration d, std::function<void()> fn) {
  uint64_t id;
  {
    std::lock_guard lock(mu_);
    id = next_++;
    armed_.emplace(id, Armed{Clock::now() + d, std::move(fn)});
  }
  cv_.notify_all();
  return [this, id] {
    std::lock_guard lock(mu_);
    armed_.erase(id);
  };
}

void Timer::Run(const core::Context& ctx) {
  auto unregister = ctx.AfterDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  while (!ctx.Done()) {
    auto now = Clock::now();
    std::vector<std::function<void()>> due;
    std::optional<Clock::time_point> next;
    for (auto it = armed_.begin(); it != armed_.end();) {
      if (it->second.at <= now) {
        due.push_back(std::move(it->second.fn));
        it = armed_.erase(it);
        continue;
      }
      if (!next || it->second.at < *next) next = it->second.at;
      ++it;
    }
    if (!due.empty()) {
      lock.unlock();
      for (auto& fn : due) fn();
      lock.lock();
      continue;
    }
    if (next) {
      cv_.wait_until(lock, *next);
    } else {
      cv_.wait(lock);
    }
  }
  armed_.clear();
  lock.unlock();
  unregister();
}

}  // namespace lumbra::jobs
