// The threads of running job attempts: each task runs on a std::jthread of its
// own, owned here and joined by Wait (or the destructor); none is ever
// detached. A thread whose task ended waits for the next task, so that a
// stream of short tasks does not start a thread for each; at most kMaxIdle
// threads wait so, the others end and are joined.
#ifndef LUMBRA_JOBS_TASKS_H_
#define LUMBRA_JOBS_TASKS_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

  // Starts fn at once on a thread that runs nothing else meanwhile: an idle
  // one, else a new one. Threads that ended before are joined here, so ended
  // threads do not pile up.
  void Spawn(std::function<void()> fn);
  // Waits until every task has ended, then ends and joins all threads.
  void Wait();

  // The most threads kept waiting for a next task.
  static constexpr size_t kMaxIdle = 32;

 private:
  // One thread's hand-over slot, guarded by mu_.
  struct Worker {
    std::function<void()> fn;  // the next task; empty while idle
    bool quit = false;         // set to end an idle thread
    std::condition_variable cv;
  };

  // A thread's loop: runs the tasks handed to w until it ends.
  void Serve(uint64_t id, Worker* w);
  // Moves the threads of ended workers out of live_ (mu_ held).
  std::vector<std::jthread> TakeEnded();

  std::mutex mu_;
  std::condition_variable cv_;  // a task or a thread ended
  uint64_t next_ = 0;
  size_t busy_ = 0;  // tasks handed out and not yet ended
  std::map<uint64_t, std::jthread> live_;
  std::map<uint64_t, std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;
  std::vector<uint64_t> ended_;
};

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_TASKS_H_
