#include "fswatch/wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "core/fd.h"

namespace lumbra::fswatch {

Waited WaitFor(int fd, short events, const core::Context& ctx,
               std::optional<std::chrono::milliseconds> timeout) {
  if (ctx.Done()) return Waited::kDone;
  // Shared with the callback, which may still run after it is unregistered:
  // the descriptor stays open until both are done with it.
  auto wake = std::make_shared<core::UniqueFD>(
      ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake->get() < 0) return Waited::kFailed;
  int wfd = wake->get();
  auto unregister = ctx.AfterDone([wake] {
    uint64_t one = 1;
    (void)!::write(wake->get(), &one, sizeof one);
  });
  auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                          : std::chrono::steady_clock::time_point::max();
  Waited out = Waited::kFailed;
  for (;;) {
    int ms = -1;
    if (timeout) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      ms = left.count() < 0 ? 0 : static_cast<int>(left.count());
    }
    pollfd fds[2] = {{fd, events, 0}, {wfd, POLLIN, 0}};
    int n = ::poll(fds, 2, ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      out = Waited::kFailed;
      break;
    }
    if (fds[1].revents != 0 || ctx.Done()) {
      out = Waited::kDone;
      break;
    }
    if (fds[0].revents != 0) {
      out = Waited::kReady;
      break;
    }
    if (n == 0) {
      out = Waited::kTimeout;
      break;
    }
  }
  unregister();
  return out;
}

}  // namespace lumbra::fswatch
