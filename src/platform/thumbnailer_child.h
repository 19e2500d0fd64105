// Running one thumbnailer as a child process with a time limit.
#ifndef LUMBRA_PLATFORM_THUMBNAILER_CHILD_H_
#define LUMBRA_PLATFORM_THUMBNAILER_CHILD_H_

#include <chrono>
#include <string>
#include <vector>

#include "core/error.h"

namespace lumbra::platform::internal {

// How a child ended.
struct ChildEnd {
  bool timed_out = false;  // killed at the time limit
  int exit_code = -1;      // its exit status when it exited
  int signal = 0;          // the signal that ended it, else 0
};

// Runs argv (argv[0] looked up in PATH) without a shell, in a process group
// of its own, with standard input, output and error on /dev/null, and waits
// at most `limit` for it. Whether it exits or is killed at the limit, every
// process left in its group is killed too, and the child is reaped before
// this returns. No other descriptor of this process reaches it. Errors: the
// spawn's failure ("<program>: <reason>").
core::Result<ChildEnd> RunChild(const std::vector<std::string>& argv,
                                std::chrono::milliseconds limit);

}  // namespace lumbra::platform::internal

#endif  // LUMBRA_PLATFORM_THUMBNAILER_CHILD_H_
