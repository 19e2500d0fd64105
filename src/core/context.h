// Cancellation that flows from a parent to its children, with an optional
// deadline. Every background loop takes a Context and ends when it is done.
#ifndef LUMBRA_CORE_CONTEXT_H_
#define LUMBRA_CORE_CONTEXT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/error.h"

namespace lumbra::core {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never done: the root of every tree.
  static Context Background();

  // True once the context or one of its parents was cancelled or its deadline
  // passed.
  bool Done() const;
  // Why it is done: ErrCancelled or ErrDeadlineExceeded; nothing while live.
  std::optional<Error> Err() const;
  // The earliest deadline of the context and its parents, if any.
  std::optional<Clock::time_point> Deadline() const;

  // Waits until the context is done or `timeout` passed; true when done.
  bool WaitFor(Clock::duration timeout) const;
  // Waits until the context is done.
  void Wait() const;

  // Calls fn once on the thread that cancels the context (the deadline timer's
  // thread when a deadline passes), or at once when it is already cancelled.
  // Returns a function that unregisters fn; after it returns, fn is not started
  // any more. Done and Err never run fn, so they may be called under a lock
  // that fn takes.
  std::function<void()> AfterDone(std::function<void()> fn) const;

  // The value stored under key by WithValue in this context or a parent (the
  // nearest wins); nullptr when none.
  const void* Value(const void* key) const;

  struct State;

 private:
  friend std::pair<Context, std::function<void()>> WithCancel(const Context&);
  friend std::pair<Context, std::function<void()>> WithDeadline(
      const Context&, Context::Clock::time_point);
  friend Context WithValue(const Context&, const void*, std::shared_ptr<const void>);
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

// A child context and the function that cancels it (and its children).
// Cancelling the parent cancels the child.
std::pair<Context, std::function<void()>> WithCancel(const Context& parent);

// A child context that is also done at the deadline.
std::pair<Context, std::function<void()>> WithDeadline(
    const Context& parent, Context::Clock::time_point deadline);

// A child context carrying value under key (compare keys by address: use the
// address of a static of the package that owns the value). It is done when
// the parent is.
Context WithValue(const Context& parent, const void* key,
                  std::shared_ptr<const void> value);

// A child context that is also done after timeout.
std::pair<Context, std::function<void()>> WithTimeout(
    const Context& parent, Context::Clock::duration timeout);

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_CONTEXT_H_
