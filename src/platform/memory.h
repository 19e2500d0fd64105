// Giving the allocator's free memory back to the system.
#ifndef LUMBRA_PLATFORM_MEMORY_H_
#define LUMBRA_PLATFORM_MEMORY_H_

#include <cstdint>

namespace lumbra::platform {

// Asks the C allocator to return the free memory it holds to the system
// (malloc_trim) and answers how many bytes the process's resident memory
// dropped meanwhile (0 when it did not). Never fails.
uint64_t ReleaseMalloc();

// The process's resident memory in bytes, 0 when it cannot be read.
uint64_t ResidentBytes();

}  // namespace lumbra::platform

#endif  // LUMBRA_PLATFORM_MEMORY_H_
