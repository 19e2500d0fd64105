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
    // The thread touches its worker no more once it reported its end.
    workers_.erase(id);
  }
  ended_.clear();
  return out;
}

void Tasks::Serve(uint64_t id, Worker* w) {
  std::unique_lock lock(mu_);
  while (true) {
    w->cv.wait(lock, [&] { return w->fn || w->quit; });
    if (!w->fn) break;
    std::function<void()> fn = std::move(w->fn);
    w->fn = nullptr;
    lock.unlock();
    core::RunLogPanic("jobs: task", fn);
    fn = nullptr;  // the task's captures go before the thread counts as free
    lock.lock();
    --busy_;
    cv_.notify_all();
    if (idle_.size() >= kMaxIdle) break;
    idle_.push_back(w);
  }
  ended_.push_back(id);
  cv_.notify_all();
}

void Tasks::Spawn(std::function<void()> fn) {
  std::vector<std::jthread> ended;
  {
    std::lock_guard lock(mu_);
    ended = TakeEnded();
    ++busy_;
    if (!idle_.empty()) {
      Worker* w = idle_.back();
      idle_.pop_back();
      w->fn = std::move(fn);
      w->cv.notify_one();
    } else {
      uint64_t id = next_++;
      auto worker = std::make_unique<Worker>();
      worker->fn = std::move(fn);
      Worker* w = worker.get();
      workers_.emplace(id, std::move(worker));
      // The thread reports its end under mu_, so it cannot do so before it
      // is in live_.
      live_.emplace(id, std::jthread([this, id, w] { Serve(id, w); }));
    }
  }
  // Joined outside mu_: an ended thread still needs mu_ to leave.
  ended.clear();
}

void Tasks::Wait() {
  std::vector<std::jthread> ended;
  {
    std::unique_lock lock(mu_);
    while (true) {
      if (busy_ == 0) {
        for (Worker* w : idle_) {
          w->quit = true;
          w->cv.notify_one();
        }
        idle_.clear();
        if (ended_.size() == live_.size()) break;
      }
      cv_.wait(lock);
    }
    ended = TakeEnded();
  }
  ended.clear();
}

}  // namespace lumbra::jobs
