// The lanes of the job scheduler that wait while a disk is low, and what the
// free-space watch needs of the scheduler to hold them.
#ifndef LUMBRA_DISKGUARD_HELD_H_
#define LUMBRA_DISKGUARD_HELD_H_

#include <functional>
#include <map>

#include "jobs/records.h"

namespace lumbra::diskguard {

// Lane to level: a job in a held lane waits while its priority is below the
// lane's level.
using Levels = std::map<jobs::Lane, jobs::Priority>;

// The scheduler's hold (jobs::Sched::Hold); an empty map releases it.
struct Holder {
  std::function<void(const Levels& levels)> Hold;
};

// The lanes held while low: "io", "thumb", "media" and "net" at level 0,
// "gpu" at 10; "tool" is not held. A fresh copy on every call.
Levels Held();

}  // namespace lumbra::diskguard

#endif  // LUMBRA_DISKGUARD_HELD_H_
