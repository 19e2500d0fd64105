// Returning the memory of finished captures to the system, once after a run
// of captures rather than after each.
#ifndef LUMBRA_WEB_FREE_LATER_H_
#define LUMBRA_WEB_FREE_LATER_H_

#include <chrono>
#include <functional>

namespace lumbra::web {

// How long after the last capture the memory is returned.
inline constexpr std::chrono::milliseconds kFreeDelay{3000};

// Called whenever a capture ends: the heap's free memory is returned to the
// system (malloc_trim) kFreeDelay after the last call; calls within the delay
// of each other cause one release.
void FreeLater();

namespace internal {
// Replaces the release and the delay (tests); an empty function restores
// malloc_trim and kFreeDelay.
void SetFreeForTest(std::function<void()> release, std::chrono::milliseconds delay);
}  // namespace internal

}  // namespace lumbra::web

#endif  // LUMBRA_WEB_FREE_LATER_H_
