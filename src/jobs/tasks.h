// The threads of running job attempts: one std::jthread per task, owned here
// and joined by Wait (or the destructor); none is ever detached.
#ifndef LUMBRA_JOBS_TASKS_H_
#define LUMBRA_JOBS_TASKS_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace lumbra::jobs {

class Tasks {
 public:
  Tasks() = default;
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;
  // Waits for every task.
  ~Tasks();

  // Starts fn on a thread of its own. Threads of tasks that ended before are
  // joined here, so ended tasks do not pile up.
  void Spawn(std::function<void()> fn);
  // Waits until every task has ended and joins all threads.
  void Wait();

 private:
  // Moves the threads of ended tasks out of live_ (mu_ held).
  std::vector<std::jthread> TakeEnded();

  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t next_ = 0;
  std::map<uint64_t, std::jthread> live_;
  std::vector<uint64_t> ended_;
};

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_TASKS_H_
