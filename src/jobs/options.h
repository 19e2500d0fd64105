// What New takes to make a scheduler, and the defaults of its options.
#ifndef LUMBRA_JOBS_OPTIONS_H_
#define LUMBRA_JOBS_OPTIONS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/timeutil.h"
#include "jobs/records.h"
#include "jobs/store.h"

namespace lumbra::jobs {

using Duration = core::Time::duration;

// Arms a one-shot timer that calls fn once after d unless the returned
// function is called first. fn must not block.
using AfterFunc = std::function<std::function<void()>(Duration d, std::function<void()> fn)>;

// Lists copies of the jobs in "waiting", "queued" or "running".
using ActiveLister = std::function<std::vector<Job>()>;

struct Options {
  // Job persistence; required (New stops the program without it). Not owned:
  // it must outlive the scheduler.
  jobs::Store* Store = nullptr;
  // Receives every Updated, one at a time and in order, on the outbox thread.
  std::function<void(const Updated&)> Publish;
  // Lane to slot count, overriding DefaultSlots; a count below 1 counts as
  // not given.
  std::map<jobs::Lane, int> Slots;
  // Veto on starting a job: given a copy of it and a lister of the active jobs,
  // true lets it start. Called with the scheduler's lock held: it must not call
  // the scheduler.
  std::function<bool(const Job&, const ActiveLister&)> Admit;
  // The id of a new job; default core::NewID() of the current time.
  std::function<std::string()> NewID;
  // The clock; default the system clock.
  std::function<core::Time()> Now;
  // Least time between two progress events of one job at one stage; 100 ms.
  Duration ProgressEvery{};
  // Given the attempt that just failed, the delay before the next one;
  // default DefaultRetryDelay.
  std::function<Duration(int64_t attempt)> RetryDelay;
  // Finished jobs kept in memory; 200 when 0 or less.
  int KeepFinished = 0;
  // Receives every log line of the scheduler; default core::Log as a warning.
  std::function<void(std::string_view line)> Logf;
  // The retry timer, measured on Now's clock; default a timer thread of the
  // scheduler's own on the real clock.
  jobs::AfterFunc AfterFunc;
};

// That many seconds, at most 30 s.
Duration DefaultRetryDelay(int64_t attempt);

// opts with the defaults filled in for every field but Store and AfterFunc.
Options WithDefaults(Options opts);

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_OPTIONS_H_
