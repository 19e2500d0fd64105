// A small pool of threads for the background work of the domain's
// subscribers: they post work here instead of starting a thread per event.
#ifndef LUMBRA_DOMAIN_POOL_H_
#define LUMBRA_DOMAIN_POOL_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumbra::domain {

class Pool {
 public:
  // Starts `threads` workers (at least one); name is the tasks' name in logs.
  Pool(std::string name, int threads);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Closes the pool.
  ~Pool();

  // Queues fn; false (and fn dropped) once the pool is closed. An exception
  // escaping fn is logged and ends fn only.
  bool Post(std::function<void()> fn);
  // Refuses further work, runs what is queued and joins the workers. Called
  // again it does nothing.
  void Close();

 private:
  void work();

  const std::string name_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace lumbra::domain

#endif  // LUMBRA_DOMAIN_POOL_H_
