// The free-space watch's poke queue: one slot, filled without waiting.
#ifndef LUMBRA_DISKGUARD_POKE_H_
#define LUMBRA_DISKGUARD_POKE_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace lumbra::diskguard {

class PokeSlot {
 public:
  using Clock = std::chrono::steady_clock;

  // Fills the slot; a filled slot stays as it is.
  void Poke();
  // Takes a pending poke without waiting: true when there was one.
  bool TryTake();
  // Wakes a waiter without a poke (its context ended).
  void Wake();
  // The number of Wake calls so far; read before looking at the context, so
  // that a Wake in between ends the next wait at once.
  uint64_t Wakes();
  // Waits until `until`, a poke, or a Wake after the one numbered `wakes`;
  // takes a pending poke: true when poked.
  bool WaitUntil(Clock::time_point until, uint64_t wakes);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool poked_ = false;
  uint64_t wakes_ = 0;
};

}  // namespace lumbra::diskguard

#endif  // LUMBRA_DISKGUARD_POKE_H_
