// Work shared out over a few threads.
#ifndef LUMBRA_CORE_PARALLEL_H_
#define LUMBRA_CORE_PARALLEL_H_

#include <cstddef>
#include <functional>

namespace lumbra::core {

// Runs fn(i) for each i in [0, n) on up to `tasks` threads (this one among
// them when no thread can be started) and returns when all are done. Each
// index runs once.
void ParallelFor(size_t n, size_t tasks, const std::function<void(size_t)>& fn);

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_PARALLEL_H_
