// A supervisor that records its calls and answers from a function, for the
// tests of what stands in front of the real one.
#ifndef LUMBRA_ENGINE_FAKE_SUPERVISOR_TEST_H_
#define LUMBRA_ENGINE_FAKE_SUPERVISOR_TEST_H_

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/supervisor.h"

namespace lumbra::engine {

class FakeSupervisor : public Supervisor {
 public:
  struct Seen {
    Role role;
    std::string job_id, method, params;
  };
  // Answers each call; "{}" when absent.
  std::function<core::Result<std::string>(const core::Context&, const Seen&, const NoteFunc&)>
      answer;

  core::Result<std::string> Call(const core::Context& ctx, Role role, std::string_view job_id,
                                 std::string_view method, std::string_view params,
                                 NoteFunc notify) override {
    Seen s{role, std::string(job_id), std::string(method), std::string(params)};
    {
      std::lock_guard lock(mu);
      seen.push_back(s);
      ++in_flight;
    }
    cv.notify_all();
    auto r = answer ? answer(ctx, s, notify) : core::Result<std::string>("{}");
    {
      std::lock_guard lock(mu);
      --in_flight;
    }
    cv.notify_all();
    return r;
  }
  core::Result<void> Restart(Role) override { return {}; }
  void SetCacheDir(std::string) override {}
  void SetIdleUnload(Duration) override {}
  void SetMemoryBudget(int64_t) override {}
  core::Result<void> Start(const core::Context&) override { return {}; }
  std::vector<WorkerStatus> Status() override { return {}; }
  void Stop() override {}

  // Waits until n calls were seen.
  bool WaitSeen(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return seen.size() >= n; });
  }
  std::vector<Seen> Seens() {
    std::lock_guard lock(mu);
    return seen;
  }

  std::mutex mu;
  std::condition_variable cv;
  std::vector<Seen> seen;
  int in_flight = 0;
};

}  // namespace lumbra::engine

#endif  // LUMBRA_ENGINE_FAKE_SUPERVISOR_TEST_H_
