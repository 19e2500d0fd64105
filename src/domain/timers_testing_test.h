// The clock and timers of the domain's tests (the scheduler tests' FakeClock)
// and the waits for the loops that run on them.
#ifndef LUMBRA_DOMAIN_TIMERS_TESTING_TEST_H_
#define LUMBRA_DOMAIN_TIMERS_TESTING_TEST_H_

#include <functional>
#include <vector>

#include "core/timeutil.h"
#include "jobs/options.h"
#include "jobs/testing_test.h"

namespace lumbra::domain::testing {

using jobs::jobtest::FakeClock;

// The Now and After options over the clock.
inline std::function<core::Time()> NowOf(FakeClock& clock) {
  return [&clock] { return clock.Now(); };
}
inline jobs::AfterFunc AfterOf(FakeClock& clock) {
  return [&clock](jobs::Duration d, std::function<void()> fn) {
    return clock.After(d, std::move(fn));
  };
}

// Waits (bounded) until a timer is armed to fire d from now; a loop's next
// wait of that length has begun.
inline bool WaitArmed(FakeClock& clock, jobs::Duration d) {
  return clock.WaitArmedWhere(
      [&](const std::vector<core::Time>& at, core::Time now) {
        for (const auto& t : at) {
          if (t - now == d) return true;
        }
        return false;
      });
}

// Moves the clock on by step each time a timer is armed to fire step from
// now, until one is armed to fire `want` from now (true); false when none
// came within max steps. For a loop whose first wait (of length step) races
// with the waits of others.
inline bool AdvanceUntilArmed(FakeClock& clock, jobs::Duration step,
                              jobs::Duration want, int max_steps = 20) {
  for (int i = 0; i < max_steps; ++i) {
    bool wanted = false;
    const bool armed = clock.WaitArmedWhere(
        [&](const std::vector<core::Time>& at, core::Time now) {
          bool due = false;
          for (const auto& t : at) {
            wanted = wanted || t - now == want;
            due = due || t - now == step;
          }
          return wanted || due;
        });
    if (!armed) return false;
    if (wanted) return true;
    clock.Advance(step);
  }
  return false;
}

}  // namespace lumbra::domain::testing

#endif  // LUMBRA_DOMAIN_TIMERS_TESTING_TEST_H_
