#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace lumbra::core {

void ParallelFor(size_t n, size_t tasks,
                 const std::function<void(size_t)>& fn) {
  if (n == 0) return;
  tasks = std::min(tasks, n);
  if (tasks <= 1) {
    for (size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::vector<std::jthread> threads;
  threads.reserve(tasks);
  auto work = [&] {
    for (size_t i = next++; i < n; i = next++) fn(i);
  };
  for (size_t t = 0; t < tasks; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: those running share out every index.
      break;
    }
  }
  if (threads.empty()) work();
  // The threads are joined as they go out of scope.
}

}  // namespace lumbra::core
