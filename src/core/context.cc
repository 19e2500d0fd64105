#include "core/context.h"

#include <condition_variable>
#include <map>
#include <stop_token>
#include <thread>
#include <mutex>
#include <vector>

namespace lumbra::core {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<Error> err;
  std::optional<Clock::time_point> deadline;
  uint64_t next_key = 0;
  std::map<uint64_t, std::function<void()>> callbacks;
  std::shared_ptr<State> parent;  // keeps the chain alive for deadline checks
  std::function<void()> detach_from_parent;
  bool never_done = false;  // the background root
  const void* key = nullptr;  // a value carried by WithValue
  std::shared_ptr<const void> value;

  ~State() {
    if (detach_from_parent) detach_from_parent();
  }

  void Cancel(const Error& why) {
    std::map<uint64_t, std::function<void()>> fns;
    std::function<void()> detach;
    {
      std::lock_guard lock(mu);
      if (done) return;
      done = true;
      err = why;
      fns.swap(callbacks);
      detach = std::move(detach_from_parent);
    }
    cv.notify_all();
    // Children are registered as callbacks, so they are cancelled here too.
    for (auto& [key, fn] : fns) fn();
    if (detach) detach();
  }

  // True when the context was cancelled or its own deadline passed. A passed
  // deadline is cancelled by the deadline timer's thread, never here, so that
  // looking at a context never runs callbacks on the caller's thread.
  bool Expired(std::optional<Error>* why) {
    std::lock_guard lock(mu);
    if (done) {
      if (why) *why = err;
      return true;
    }
    if (deadline && Clock::now() >= *deadline) {
      if (why) *why = ErrDeadlineExceeded;
      return true;
    }
    return false;
  }
};

namespace {

// Cancels contexts whose deadline passed, on a thread of its own.
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    static DeadlineTimer timer;
    return timer;
  }

  void Add(Context::Clock::time_point at, std::weak_ptr<Context::State> state) {
    {
      std::lock_guard lock(mu_);
      if (!thread_.joinable()) {
        thread_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
      }
      pending_.emplace(at, std::move(state));
    }
    cv_.notify_all();
  }

  ~DeadlineTimer() {
    if (thread_.joinable()) {
      thread_.request_stop();
      cv_.notify_all();
      thread_.join();
    }
  }

 private:
  void Loop(std::stop_token stop) {
    std::unique_lock lock(mu_);
    while (!stop.stop_requested()) {
      if (pending_.empty()) {
        cv_.wait(lock, stop, [&] { return !pending_.empty(); });
        continue;
      }
      auto first = pending_.begin();
      if (Context::Clock::now() < first->first) {
        // Wakes for the first deadline, or for an earlier one added meanwhile,
        // which the wait must then be set to instead.
        const auto at = first->first;
        cv_.wait_until(lock, stop, at, [&] {
          return !pending_.empty() && (pending_.begin()->first < at ||
                                       pending_.begin()->first <= Context::Clock::now());
        });
        continue;
      }
      auto state = first->second.lock();
      pending_.erase(first);
      if (!state) continue;
      lock.unlock();
      state->Cancel(ErrDeadlineExceeded);
      state.reset();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::multimap<Context::Clock::time_point, std::weak_ptr<Context::State>> pending_;
  std::jthread thread_;
};

}  // namespace

Context Context::Background() {
  static const std::shared_ptr<State> root = [] {
    auto s = std::make_shared<State>();
    s->never_done = true;
    return s;
  }();
  return Context(root);
}

bool Context::Done() const {
  for (State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->Expired(nullptr)) return true;
  }
  return false;
}

std::optional<Error> Context::Err() const {
  for (State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    std::optional<Error> why;
    if (s->Expired(&why)) return why;
  }
  return std::nullopt;
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  std::optional<Clock::time_point> best;
  for (State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    std::lock_guard lock(s->mu);
    if (s->deadline && (!best || *s->deadline < *best)) best = s->deadline;
  }
  return best;
}

bool Context::WaitFor(Clock::duration timeout) const {
  auto until = Clock::now() + timeout;
  auto deadline = Deadline();
  bool by_deadline = deadline && *deadline <= until;
  if (by_deadline) until = *deadline;
  {
    std::unique_lock lock(state_->mu);
    state_->cv.wait_until(lock, until, [&] { return state_->done; });
    if (state_->done) return true;
  }
  return Done();
}

void Context::Wait() const {
  while (true) {
    if (auto deadline = Deadline()) {
      if (WaitFor(*deadline - Clock::now() + std::chrono::milliseconds(1))) return;
      continue;
    }
    std::unique_lock lock(state_->mu);
    state_->cv.wait(lock, [&] { return state_->done; });
    return;
  }
}

std::function<void()> Context::AfterDone(std::function<void()> fn) const {
  uint64_t key;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->done) {
      key = state_->next_key++;
      state_->callbacks.emplace(key, std::move(fn));
      std::weak_ptr<State> weak = state_;
      return [weak, key] {
        if (auto s = weak.lock()) {
          std::lock_guard lock(s->mu);
          s->callbacks.erase(key);
        }
      };
    }
  }
  fn();
  return [] {};
}

std::pair<Context, std::function<void()>> WithCancel(const Context& parent) {
  auto state = std::make_shared<Context::State>();
  state->parent = parent.state_;
  Context child(state);
  std::weak_ptr<Context::State> weak = state;
  auto cancel = [weak] {
    if (auto s = weak.lock()) s->Cancel(ErrCancelled);
  };
  if (parent.state_->never_done) return {child, cancel};
  auto unregister = parent.AfterDone([weak] {
    if (auto s = weak.lock()) {
      std::optional<Error> why;
      {
        std::lock_guard lock(s->parent->mu);
        why = s->parent->err;
      }
      s->Cancel(why.value_or(ErrCancelled));
    }
  });
  {
    std::lock_guard lock(state->mu);
    if (!state->done) state->detach_from_parent = unregister;
  }
  return {child, cancel};
}

Context WithValue(const Context& parent, const void* key,
                  std::shared_ptr<const void> value) {
  auto [child, cancel] = WithCancel(parent);
  child.state_->key = key;
  child.state_->value = std::move(value);
  return child;
}

const void* Context::Value(const void* key) const {
  for (State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->key == key && s->value) return s->value.get();
  }
  return nullptr;
}

std::pair<Context, std::function<void()>> WithDeadline(
    const Context& parent, Context::Clock::time_point deadline) {
  auto [child, cancel] = WithCancel(parent);
  {
    std::lock_guard lock(child.state_->mu);
    child.state_->deadline = deadline;
  }
  DeadlineTimer::Get().Add(deadline, child.state_);
  return {child, cancel};
}

std::pair<Context, std::function<void()>> WithTimeout(
    const Context& parent, Context::Clock::duration timeout) {
  return WithDeadline(parent, Context::Clock::now() + timeout);
}

}  // namespace lumbra::core
