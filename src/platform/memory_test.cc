#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace lumbra::platform {
namespace {

TEST(ReleaseMallocTest, GivesFreedHeapBackAndReportsTheDrop) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory itself";
#else
  ASSERT_GT(ResidentBytes(), 0u);
  // Many small blocks, below the size malloc maps on its own, written so
  // that their pages are resident, then freed: they stay in the heap.
  std::vector<void*> blocks;
  for (int i = 0; i < 64 * 1024; ++i) {
    void* p = std::malloc(1024);
    std::memset(p, 1, 1024);
    blocks.push_back(p);
  }
  // Freed from the end, so that glibc does not trim the heap top itself.
  for (size_t i = 0; i + 1 < blocks.size(); ++i) std::free(blocks[i]);
  const uint64_t released = ReleaseMalloc();
  std::free(blocks.back());
  EXPECT_GT(released, 16u << 20);
  // Nothing of that size is left to give back.
  EXPECT_LT(ReleaseMalloc(), 16u << 20);
#endif
}

}  // namespace
}  // namespace lumbra::platform
