// Waits of the domain's background loops on a timer that can be replaced:
// the program's timers run on the real clock, a test's fire when it says.
#ifndef LUMBRA_DOMAIN_SLEEP_H_
#define LUMBRA_DOMAIN_SLEEP_H_

#include "core/context.h"
#include "jobs/options.h"

namespace lumbra::domain {

// Waits until a timer armed with `after` for d fires (true) or ctx ends
// (false; the timer is disarmed). An empty `after` waits on the real clock.
bool Sleep(const core::Context& ctx, const jobs::AfterFunc& after,
           jobs::Duration d);

}  // namespace lumbra::domain

#endif  // LUMBRA_DOMAIN_SLEEP_H_
