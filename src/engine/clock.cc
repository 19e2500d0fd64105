#include "engine/clock.h"

#include <thread>
#include <vector>

#include "core/format.h"

namespace lumbra::engine {

namespace {

// Timers on one thread, in the order of their (steady) times.
class RealClock : public Clock, public std::enable_shared_from_this<RealClock> {
 public:
  RealClock() : thread_([this] { Loop(); }) {}
  ~RealClock() override {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  core::Time Now() override { return std::chrono::system_clock::now(); }

  std::shared_ptr<Timer> After(Duration d, std::function<void()> fn) override {
    auto at = std::chrono::steady_clock::now() + d;
    uint64_t seq;
    {
      std::lock_guard lock(mu_);
      seq = ++seq_;
      timers_.emplace(std::pair{at, seq}, std::move(fn));
    }
    cv_.notify_all();
    return std::make_shared<Handle>(weak_from_this(), std::pair{at, seq});
  }

 private:
  using Key = std::pair<std::chrono::steady_clock::time_point, uint64_t>;
  class Handle : public Timer {
   public:
    Handle(std::weak_ptr<RealClock> c, Key k) : c_(std::move(c)), k_(k) {}
    bool Stop() override {
      auto c = c_.lock();
      if (!c) return false;
      std::lock_guard lock(c->mu_);
      return c->timers_.erase(k_) > 0;
    }

   private:
    std::weak_ptr<RealClock> c_;
    Key k_;
  };

  void Loop() {
    std::unique_lock lock(mu_);
    while (!done_) {
      if (timers_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = timers_.begin();
      if (first->first.first > std::chrono::steady_clock::now()) {
        // A copy: Stop may erase the timer while this waits.
        const auto at = first->first.first;
        cv_.wait_until(lock, at);
        continue;
      }
      auto fn = std::move(first->second);
      timers_.erase(first);
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  uint64_t seq_ = 0;
  std::map<Key, std::function<void()>> timers_;
  std::thread thread_;
};

}  // namespace

std::shared_ptr<Clock> SystemClock() {
  static std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
  return clock;
}

class FakeClock::Handle : public Timer {
 public:
  Handle(FakeClock* c, std::pair<core::Time, uint64_t> k) : c_(c), k_(k) {}
  bool Stop() override {
    std::lock_guard lock(c_->mu_);
    return c_->timers_.erase(k_) > 0;
  }

 private:
  FakeClock* c_;
  std::pair<core::Time, uint64_t> k_;
};

FakeClock::FakeClock() : now_(core::FromUnixMilli(1'800'000'000'000)) {}

core::Time FakeClock::Now() {
  std::lock_guard lock(mu_);
  return now_;
}

std::shared_ptr<Timer> FakeClock::After(Duration d, std::function<void()> fn) {
  std::pair<core::Time, uint64_t> key;
  {
    std::lock_guard lock(mu_);
    key = {now_ + std::chrono::duration_cast<core::Time::duration>(std::max(d, Duration(0))),
           ++seq_};
    timers_.emplace(key, std::move(fn));
  }
  cv_.notify_all();
  return std::make_shared<Handle>(this, key);
}

void FakeClock::Advance(Duration d) {
  core::Time until;
  {
    std::lock_guard lock(mu_);
    until = now_ + std::chrono::duration_cast<core::Time::duration>(d);
  }
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      auto first = timers_.begin();
      if (first == timers_.end() || first->first.first > until) {
        now_ = until;
        return;
      }
      now_ = std::max(now_, first->first.first);
      fn = std::move(first->second);
      timers_.erase(first);
    }
    fn();
  }
}

size_t FakeClock::Pending() {
  std::lock_guard lock(mu_);
  return timers_.size();
}

bool FakeClock::WaitPending(size_t n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return timers_.size() >= n; });
}

Duration FakeClock::AdvanceToNext(std::chrono::milliseconds limit) {
  Duration d;
  {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, limit, [&] { return !timers_.empty(); })) return Duration(-1);
    d = timers_.begin()->first.first - now_;
  }
  Advance(d);
  return d;
}

std::string DurationText(Duration d) {
  using namespace std::chrono;
  if (d == Duration(0)) return "0s";
  std::string sign = d < Duration(0) ? "-" : "";
  if (d < Duration(0)) d = -d;
  int64_t total = d.count();
  int64_t h = total / 3'600'000'000'000;
  int64_t m = total / 60'000'000'000 % 60;
  int64_t ns = total % 60'000'000'000;
  std::string secs = core::FormatFloat(static_cast<double>(ns) / 1e9, 'f', -1);
  std::string out = sign;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  return out + secs + "s";
}

}  // namespace lumbra::engine
