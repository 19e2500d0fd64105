#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace lumbra::core {
namespace {

TEST(ParallelForTest, RunsEachIndexOnce) {
  struct Case {
    size_t n;
    size_t tasks;
  };
  for (const Case& c : {Case{0, 4}, Case{1, 4}, Case{7, 1}, Case{100, 8},
                        Case{3, 16}}) {
    std::vector<std::atomic<int>> runs(c.n);
    ParallelFor(c.n, c.tasks, [&](size_t i) { ++runs[i]; });
    for (size_t i = 0; i < c.n; ++i) {
      EXPECT_EQ(runs[i].load(), 1) << "n=" << c.n << " i=" << i;
    }
  }
}

}  // namespace
}  // namespace lumbra::core
