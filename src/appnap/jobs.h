// Jobs: holds the process active while any job of the scheduler runs, and
// for a while after the last one ends.
#ifndef LUMBRA_APPNAP_JOBS_H_
#define LUMBRA_APPNAP_JOBS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "appnap/appnap.h"
#include "jobs/records.h"

namespace lumbra::appnap {

// Begins a hold with a reason; gives its release (appnap::Hold).
using HoldFunc = std::function<Release(std::string_view reason)>;
// Runs fn once after d on a timer's task, never inside the call itself; the
// returned function keeps fn from running when it has not run yet. Both are
// called under the tracker's lock, which fn takes too.
using AfterFunc = std::function<std::function<void()>(
    std::chrono::nanoseconds d, std::function<void()> fn)>;

// The linger the program uses: 5 seconds after the last job ends.
inline constexpr std::chrono::seconds kLinger{5};

class Jobs : public std::enable_shared_from_this<Jobs> {
  struct Passkey {};

 public:
  Jobs(Passkey, HoldFunc hold, std::chrono::nanoseconds linger, AfterFunc after);
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // A tracker that holds through hold while a job runs and releases linger
  // after the last one ended, timed by after.
  static std::shared_ptr<Jobs> New(HoldFunc hold, std::chrono::nanoseconds linger,
                                   AfterFunc after);

  // Follows one "job.updated" event: a running job begins (or keeps) the
  // hold, whose reason names the kind of the job that began it; the last
  // running job's end starts the linger. Events carrying a result chunk are
  // ignored.
  void Update(const jobs::Updated& ev);

  // True while a hold is kept.
  bool Holding() const;

 private:
  // The linger of generation gen ended: releases when no job runs.
  void idle(uint64_t gen);

  HoldFunc hold_;
  std::chrono::nanoseconds linger_;
  AfterFunc after_;

  mutable std::mutex mu_;
  std::set<std::string> running_;
  Release release_;              // empty when not holding
  std::function<void()> timer_;  // stops the pending linger; empty when none
  uint64_t gen_ = 0;             // the generation of the pending linger
};

// Jobs::New.
std::shared_ptr<Jobs> NewJobs(HoldFunc hold, std::chrono::nanoseconds linger,
                              AfterFunc after);

}  // namespace lumbra::appnap

#endif  // LUMBRA_APPNAP_JOBS_H_
