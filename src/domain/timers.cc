#include "domain/timers.h"

#include <vector>

namespace lumbra::domain {

Timers::Timers(std::function<core::Time()> now,
               std::function<bool(const core::Context&, core::Time::duration)> sleep)
    : now_(std::move(now)), sleep_(std::move(sleep)), root_(core::Context::Background()) {
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  root_ = ctx;
  stop_ = cancel;
  thread_ = std::thread([this] { loop(); });
}

Timers::~Timers() { Close(); }

std::function<void()> Timers::After(core::Time::duration d, std::function<void()> fn) {
  State& st = *st_;
  std::pair<core::Time, uint64_t> key;
  std::function<void()> interrupt;
  {
    std::lock_guard lock(st.mu);
    if (st.closed) return [] {};
    key = {now_() + d, ++st.seq};
    if (st.armed.empty() || key < st.armed.begin()->first) interrupt = st.interrupt;
    st.armed.emplace(key, std::move(fn));
  }
  st.cv.notify_all();
  if (interrupt) interrupt();  // the thread waits for a later time
  return [weak = std::weak_ptr<State>(st_), key] {
    if (auto s = weak.lock()) {
      std::lock_guard lock(s->mu);
      s->armed.erase(key);
    }
  };
}

AfterFunc Timers::Func() {
  return [this](core::Time::duration d, std::function<void()> fn) {
    return After(d, std::move(fn));
  };
}

void Timers::Close() {
  {
    std::lock_guard lock(st_->mu);
    if (st_->closed) return;
    st_->closed = true;
    st_->armed.clear();
  }
  stop_();
  st_->cv.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Timers::loop() {
  State& st = *st_;
  std::unique_lock lock(st.mu);
  while (!st.closed) {
    if (st.armed.empty()) {
      st.cv.wait(lock, [&] { return st.closed || !st.armed.empty(); });
      continue;
    }
    auto first = st.armed.begin();
    const core::Time now = now_();
    if (first->first.first <= now) {
      std::function<void()> fn = std::move(first->second);
      st.armed.erase(first);
      lock.unlock();
      fn();
      lock.lock();
      continue;
    }
    const core::Time::duration wait = first->first.first - now;
    auto [ctx, cancel] = core::WithCancel(root_);
    st.interrupt = cancel;
    lock.unlock();
    sleep_(ctx, wait);
    lock.lock();
    st.interrupt = nullptr;
    cancel();
  }
}

}  // namespace lumbra::domain
