// Helpers shared by the scheduler's tests: a clock the test moves by hand,
// a recorder of events, a gate that holds executors, and a store that fails
// on demand.
#ifndef LUMBRA_JOBS_TESTING_TEST_H_
#define LUMBRA_JOBS_TESTING_TEST_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/executor.h"
#include "jobs/memstore.h"
#include "jobs/options.h"
#include "jobs/sched.h"

namespace lumbra::jobs::jobtest {

using namespace std::chrono_literals;

// Every wait of a test is bounded by this.
inline constexpr auto kBound = std::chrono::seconds(20);

// A clock that moves only when the test says so; its timers fire then.
class FakeClock {
 public:
  explicit FakeClock(core::Time start = core::FromUnixMilli(1'700'000'000'000)) : now_(start) {}

  core::Time Now() {
    std::lock_guard lock(mu_);
    return now_;
  }

  std::function<void()> After(Duration d, std::function<void()> fn) {
    std::lock_guard lock(mu_);
    uint64_t id = next_++;
    timers_[id] = Timer{now_ + d, std::move(fn)};
    armed_.notify_all();
    return [this, id] {
      std::lock_guard lock(mu_);
      timers_.erase(id);
    };
  }

  // Moves the clock on and fires the timers that came due.
  void Advance(Duration d) {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(mu_);
      now_ += d;
      for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.at <= now_) {
          due.push_back(std::move(it->second.fn));
          it = timers_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& fn : due) fn();
  }

  // The times at which armed timers fire.
  std::vector<core::Time> Armed() {
    std::lock_guard lock(mu_);
    std::vector<core::Time> out;
    for (const auto& [id, t] : timers_) out.push_back(t.at);
    return out;
  }

  // Waits (bounded) until a timer is armed; returns the times of all armed.
  std::vector<core::Time> WaitArmed() {
    std::unique_lock lock(mu_);
    armed_.wait_for(lock, kBound, [&] { return !timers_.empty(); });
    std::vector<core::Time> out;
    for (const auto& [id, t] : timers_) out.push_back(t.at);
    return out;
  }

  // Waits (bounded) until pred holds on the times at which armed timers
  // fire and the clock's time; true when it did.
  bool WaitArmedWhere(
      const std::function<bool(const std::vector<core::Time>&, core::Time)>& pred) {
    std::unique_lock lock(mu_);
    return armed_.wait_for(lock, kBound, [&] {
      std::vector<core::Time> at;
      for (const auto& [id, t] : timers_) at.push_back(t.at);
      return pred(at, now_);
    });
  }

  void Install(Options& opts) {
    opts.Now = [this] { return Now(); };
    opts.AfterFunc = [this](Duration d, std::function<void()> fn) { return After(d, std::move(fn)); };
  }

 private:
  struct Timer {
    core::Time at;
    std::function<void()> fn;
  };
  std::mutex mu_;
  std::condition_variable armed_;
  core::Time now_;
  uint64_t next_ = 0;
  std::map<uint64_t, Timer> timers_;
};

// Keeps every event in order and lets a test wait for a condition on them.
class Recorder {
 public:
  void Take(const Updated& ev) {
    {
      std::lock_guard lock(mu_);
      events_.push_back(ev);
    }
    cv_.notify_all();
  }

  std::function<void(const Updated&)> Publish() {
    return [this](const Updated& ev) { Take(ev); };
  }

  // Waits (bounded) until pred holds on the events so far.
  bool WaitFor(const std::function<bool(const std::vector<Updated>&)>& pred) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kBound, [&] { return pred(events_); });
  }

  // Waits until job id has an event in `state`; returns that job.
  Job WaitState(const std::string& id, std::string_view state) {
    Job found;
    bool ok = WaitFor([&](const std::vector<Updated>& evs) {
      for (const auto& ev : evs) {
        if (ev.Job.ID == id && ev.Job.State == state) {
          found = ev.Job;
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(ok) << "job " << id << " never reached " << state << "; states: "
                    << ::testing::PrintToString(States(id));
    return found;
  }

  // Waits until job id has an event in a final state; returns that job.
  Job WaitEnd(const std::string& id) {
    Job found;
    bool ok = WaitFor([&](const std::vector<Updated>& evs) {
      for (const auto& ev : evs) {
        if (ev.Job.ID == id && Terminal(ev.Job.State)) {
          found = ev.Job;
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(ok) << "job " << id << " never ended; states: "
                    << ::testing::PrintToString(States(id));
    return found;
  }

  // The states of job id's events, in order (progress events included).
  std::vector<std::string> States(const std::string& id) {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& ev : events_) {
      if (ev.Job.ID == id) out.push_back(ev.Job.State);
    }
    return out;
  }

  std::vector<Updated> Events(const std::string& id = "") {
    std::lock_guard lock(mu_);
    std::vector<Updated> out;
    for (const auto& ev : events_) {
      if (id.empty() || ev.Job.ID == id) out.push_back(ev);
    }
    return out;
  }

  size_t Size() {
    std::lock_guard lock(mu_);
    return events_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Updated> events_;
};

// Holds executors until opened; counts how many wait at once.
class Gate {
 public:
  // Blocks until the gate opens (true) or ctx ends (false).
  bool Pass(const core::Context& ctx) {
    auto unregister = ctx.AfterDone([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    ++inside_;
    max_inside_ = std::max(max_inside_, inside_);
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_ > 0 || ctx.Done(); });
    bool passed = open_ > 0 && !ctx.Done();
    if (open_ > 0 && open_ != kAll) --open_;
    --inside_;
    lock.unlock();
    unregister();
    return passed;
  }
  // Lets n waiters through (kAll: every one, now and later).
  void Open(int n = kAll) {
    std::lock_guard lock(mu_);
    open_ = n == kAll ? kAll : open_ + n;
    cv_.notify_all();
  }
  // Waits (bounded) until n executors wait at the gate.
  bool WaitInside(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kBound, [&] { return inside_ >= n; });
  }
  int Inside() {
    std::lock_guard lock(mu_);
    return inside_;
  }
  int MaxInside() {
    std::lock_guard lock(mu_);
    return max_inside_;
  }

  static constexpr int kAll = 1 << 30;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int open_ = 0;
  int inside_ = 0;
  int max_inside_ = 0;
};

// A store that fails the saves a test picks, and otherwise keeps jobs in memory.
class FlakyStore : public MemStore {
 public:
  // Called before every save; an error fails it.
  std::function<core::Result<void>(const Job&)> before_save;
  int saves = 0;

  core::Result<void> SaveJob(const core::Context& ctx, const Job& job) override {
    {
      std::lock_guard lock(mu_);
      ++saves;
    }
    if (before_save) {
      if (auto r = before_save(job); !r) return r;
    }
    return MemStore::SaveJob(ctx, job);
  }

  // A group fails as a whole when before_save fails one of its jobs.
  core::Result<void> SaveJobs(const core::Context& ctx, const std::vector<Job>& jobs) override {
    {
      std::lock_guard lock(mu_);
      saves += static_cast<int>(jobs.size());
    }
    if (before_save) {
      for (const Job& job : jobs) {
        if (auto r = before_save(job); !r) return r;
      }
    }
    return MemStore::SaveJobs(ctx, jobs);
  }

 private:
  std::mutex mu_;
};

// A filter of the given states and, when given, ids.
inline Filter InStates(std::vector<State> states,
                       std::optional<std::vector<std::string>> ids = std::nullopt) {
  Filter f;
  f.States = std::move(states);
  f.IDs = std::move(ids);
  return f;
}

inline std::shared_ptr<Executor> Fn(ExecutorFunc::Func fn) {
  return std::make_shared<ExecutorFunc>(std::move(fn));
}

// An executor that returns "{}" at once.
inline std::shared_ptr<Executor> Succeed() {
  return Fn([](const core::Context&, const Job&, const ProgressFunc&, const ChunkFunc&)
                -> core::Result<std::string> { return std::string(); });
}

// An executor that waits at the gate and then succeeds, or fails when its
// context ends first.
inline std::shared_ptr<Executor> AtGate(Gate& gate) {
  return Fn([&gate](const core::Context& ctx, const Job&, const ProgressFunc&,
                    const ChunkFunc&) -> core::Result<std::string> {
    if (!gate.Pass(ctx)) return core::Fail(core::ErrCancelled);
    return std::string(R"({"ok":true})");
  });
}

inline Error Failure(std::string code, std::string message, bool retryable = false) {
  Error e;
  e.Code = std::move(code);
  e.Message = std::move(message);
  e.Retryable = retryable;
  return e;
}

inline Spec MakeSpec(std::string kind, std::string lane = "io", Priority priority = 0) {
  Spec s;
  s.Kind = std::move(kind);
  s.Lane = std::move(lane);
  s.Priority = priority;
  return s;
}

// A scheduler on a store, its events recorded.
struct Harness {
  explicit Harness(std::function<void(Options&)> tweak = nullptr, Store* store = nullptr)
      : store(store != nullptr ? store : &mem) {
    Options opts;
    opts.Store = this->store;
    opts.Publish = rec.Publish();
    if (tweak) tweak(opts);
    sched = New(std::move(opts));
  }
  ~Harness() { sched->Close(); }

  std::string Submit(const Spec& spec) {
    auto id = sched->Submit(ctx, spec);
    EXPECT_TRUE(id.has_value()) << (id ? "" : id.error().Message());
    return id.value_or("");
  }

  Job Stored(const std::string& id) {
    Filter f;
    f.States = AllStates();
    f.IDs = std::vector<std::string>{id};
    auto jobs = store->LoadJobs(ctx, f);
    EXPECT_TRUE(jobs && jobs->size() == 1) << "job " << id << " not stored";
    return jobs && !jobs->empty() ? jobs->front() : Job{};
  }

  core::Context ctx = core::Context::Background();
  MemStore mem;
  Store* store;  // mem unless the test gives its own
  Recorder rec;
  std::unique_ptr<Sched> sched;
};

}  // namespace lumbra::jobs::jobtest

namespace lumbra::jobs {
// Readable failures in test output.
inline void PrintTo(const Error& e, std::ostream* os) {
  *os << "{" << e.Code << ", " << ::testing::PrintToString(e.Message)
      << (e.Retryable ? ", retryable" : "") << "}";
}
}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_TESTING_TEST_H_
