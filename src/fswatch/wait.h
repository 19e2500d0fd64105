// Waiting on a descriptor until it is ready, a time passes or a context ends.
#ifndef LUMBRA_FSWATCH_WAIT_H_
#define LUMBRA_FSWATCH_WAIT_H_

#include <chrono>
#include <optional>

#include "core/context.h"

namespace lumbra::fswatch {

enum class Waited { kReady, kTimeout, kDone, kFailed };

// Polls fd for events until one comes, `timeout` passes (none: no limit) or
// ctx is done; kFailed when polling itself fails.
Waited WaitFor(int fd, short events, const core::Context& ctx,
               std::optional<std::chrono::milliseconds> timeout);

}  // namespace lumbra::fswatch

#endif  // LUMBRA_FSWATCH_WAIT_H_
