// The memory-pressure hold: while the machine is short of memory, queued
// background jobs of the gpu lane wait (a hold below the foreground level);
// a warning holds for a while, a critical level until it has calmed, and
// never longer than MaxHold at a time.
#ifndef LUMBRA_ENGINE_PRESSURE_H_
#define LUMBRA_ENGINE_PRESSURE_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"
#include "engine/clock.h"
#include "jobs/records.h"

namespace lumbra::engine {

namespace internal {
class Tasks;
}  // namespace internal

// The scheduler's named holds (jobs::Sched has it).
class Holder {
 public:
  virtual ~Holder() = default;
  virtual void HoldFor(std::string_view holder, const std::map<jobs::Lane, jobs::Priority>& levels) = 0;
};

struct PressureOptions {
  Holder* Sched = nullptr;
  // The system's present level ("normal", "warning", "critical"); absent or
  // failing: unknown.
  std::function<core::Result<std::string>()> Level;
  Duration Warn{};      // 60 s
  Duration Calm{};      // 60 s
  Duration MaxHold{};   // 600 s
  Duration Breather{};  // 120 s
  Duration Every{};     // 15 s
  std::function<void(bool)> Changed;              // on its own thread
  std::function<void(const std::string&)> Logf;  // log lines
  std::shared_ptr<engine::Clock> Clock;           // SystemClock() when absent
};

class PressureHold {
 public:
  explicit PressureHold(PressureOptions opts);
  ~PressureHold();
  // One reported level.
  void Report(std::string_view level);
  // Ends the machine for good; a hold on is lifted.
  void Stop();

 private:
  void HoldLocked(core::Time now, bool critical);
  void ReleaseLocked(const std::string& reason);
  void PlanLocked(core::Time now);
  void Tick();
  void ChangedLocked(bool on);

  PressureOptions o_;
  std::shared_ptr<internal::Tasks> tasks_;
  // What the clock's timers reach this through; emptied when it goes.
  struct Guard {
    std::mutex mu;
    PressureHold* self = nullptr;
  };
  std::shared_ptr<Guard> guard_;
  std::mutex mu_;
  bool held_ = false, critical_ = false, stopped_ = false;
  core::Time since_{}, warn_until_{}, calm_{}, breather_{};
  std::shared_ptr<Timer> timer_;
};

}  // namespace lumbra::engine

#endif  // LUMBRA_ENGINE_PRESSURE_H_
