// The few threads that run the domain's background work: the follow-ups of
// bus events (probes after an ingest, the catch-up of a library opened in a
// window) hand their work here instead of starting a thread per event.
#ifndef LUMBRA_DOMAIN_POOL_H_
#define LUMBRA_DOMAIN_POOL_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumbra::domain {

class Pool {
 public:
  // Starts `threads` workers (at least one).
  explicit Pool(int threads);
  // Closes the pool.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Queues fn to run on a worker, in the order of queueing; false (fn
  // dropped) once Close began. An exception out of fn is logged.
  bool Go(std::function<void()> fn);
  // Waits until everything queued before the call (and what that work
  // queued in turn) has run.
  void Drain();
  // Takes no more work, drops what has not started and joins the workers
  // once the work they run has returned. A second call does nothing. Must
  // not be called from a worker.
  void Close();

 private:
  void work();

  std::mutex mu_;
  std::condition_variable wake_;  // work queued, or closing
  std::condition_variable idle_;  // queue empty and nobody busy
  std::deque<std::function<void()>> queue_;
  int busy_ = 0;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace lumbra::domain

#endif  // LUMBRA_DOMAIN_POOL_H_
