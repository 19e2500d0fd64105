// The updates a scheduler published, kept for a test: waits for a job's end
// and the stages it reported.
#ifndef LUMBRA_JOBS_UPDATE_LOG_TEST_H_
#define LUMBRA_JOBS_UPDATE_LOG_TEST_H_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/records.h"

namespace lumbra::jobs::jobtest {

class UpdateLog {
 public:
  // Records the update and wakes the waiters; give it as the scheduler's
  // publish function.
  void Note(const Updated& ev) {
    {
      std::lock_guard lock(mu_);
      updates_.push_back(ev.Job);
    }
    cv_.notify_all();
  }

  // The job's first update in an end state, waited for up to bound; the
  // test fails (and an empty job comes back) when none comes.
  Job WaitEnded(std::string_view id, std::chrono::seconds bound) {
    std::unique_lock lock(mu_);
    Job last;
    bool ended = cv_.wait_for(lock, bound, [&] {
      for (const Job& j : updates_) {
        if (j.ID == id && Terminal(j.State)) {
          last = j;
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(ended) << "job " << id << " did not end";
    return last;
  }

  // The stages the job reported, in order.
  std::vector<std::string> Stages(std::string_view id) const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const Job& j : updates_) {
      if (j.ID == id && !j.Progress.Stage.empty()) {
        out.push_back(j.Progress.Stage);
      }
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Job> updates_;
};

}  // namespace lumbra::jobs::jobtest

#endif  // LUMBRA_JOBS_UPDATE_LOG_TEST_H_
