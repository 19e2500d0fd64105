// One-shot timers on the domain's clock: one thread waits, through the
// domain's sleep function, for the earliest armed timer and runs it, so the
// timers move with whatever clock the domain was given.
#ifndef LUMBRA_DOMAIN_TIMERS_H_
#define LUMBRA_DOMAIN_TIMERS_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/context.h"
#include "core/timeutil.h"

namespace lumbra::domain {

// Runs fn once after d, never inside the call; the returned function keeps
// fn from running when it has not started yet.
using AfterFunc = std::function<std::function<void()>(core::Time::duration d,
                                                      std::function<void()> fn)>;

class Timers {
 public:
  // now tells the time; sleep waits a duration or until its context ends
  // (true when it ended).
  Timers(std::function<core::Time()> now,
         std::function<bool(const core::Context&, core::Time::duration)> sleep);
  // Close.
  ~Timers();
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  // Arms fn to run on the timers' thread once now() reaches now() + d.
  std::function<void()> After(core::Time::duration d, std::function<void()> fn);
  // This object's After as a function.
  AfterFunc Func();
  // Drops every armed timer and joins the thread; later timers never run.
  void Close();

 private:
  // Shared with the stop functions handed out, which may outlive this.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::map<std::pair<core::Time, uint64_t>, std::function<void()>> armed;
    uint64_t seq = 0;
    bool closed = false;
    std::function<void()> interrupt;  // ends the current sleep; empty when none
  };

  void loop();

  std::function<core::Time()> now_;
  std::function<bool(const core::Context&, core::Time::duration)> sleep_;
  std::shared_ptr<State> st_ = std::make_shared<State>();
  std::function<void()> stop_;  // cancels root_
  core::Context root_;
  std::thread thread_;
};

}  // namespace lumbra::domain

#endif  // LUMBRA_DOMAIN_TIMERS_H_
