// Child processes for the tests that kill a writer halfway: a forked child
// that speaks to its parent through a pipe, and the parent's side of it.
#ifndef LUMBRA_TESTUTIL_CHILD_H_
#define LUMBRA_TESTUTIL_CHILD_H_

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumbra::testutil {

// Writes all of text to fd; false when the pipe is gone.
inline bool WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A forked child running body with the write end of a pipe to the parent;
// the child ends with _exit(0) when body returns (1 when it throws), so
// nothing of the parent's (atexit handlers, the test framework) runs in it.
// The parent kills and reaps it at the latest when the Child goes.
class Child {
 public:
  using Duration = std::chrono::steady_clock::duration;

  explicit Child(const std::function<void(int fd)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      try {
        body(fds[1]);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
      ::close(fds[0]);
      return;
    }
    fd_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      (void)Wait();
    }
    if (fd_ >= 0) ::close(fd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Whether the fork succeeded.
  bool Running() const { return pid_ > 0 && !reaped_; }

  // Waits at most `timeout` for one byte from the child (its sign that the
  // work begins); false when none came in time or the child ended first.
  bool WaitSignal(Duration timeout) {
    char c;
    return readFor(timeout, &c, 1) == 1;
  }

  // Lets the child run for `delay` more, reading and dropping what it
  // writes meanwhile, then kills it with SIGKILL and reaps it. True when the
  // kill ended it; false when it ended by itself before.
  bool KillAfter(Duration delay) {
    auto until = std::chrono::steady_clock::now() + delay;
    char buf[256];
    for (;;) {
      auto left = until - std::chrono::steady_clock::now();
      if (left <= Duration::zero()) break;
      if (readFor(left, buf, sizeof buf) <= 0) break;  // ended, or time is up
    }
    ::kill(pid_, SIGKILL);
    int status = Wait();
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // Reads the next line the child wrote, without its line break, waiting at
  // most `timeout` for it; nullopt when none came in time or the child
  // ended without one. What the child wrote before it ended can still be
  // read after Kill.
  std::optional<std::string> ReadLine(Duration timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    for (;;) {
      if (size_t nl = lines_.find('\n'); nl != std::string::npos) {
        std::string line = lines_.substr(0, nl);
        lines_.erase(0, nl + 1);
        return line;
      }
      auto left = until - std::chrono::steady_clock::now();
      ssize_t got = readFor(std::max(left, Duration::zero()), buf, sizeof buf);
      if (got <= 0) return std::nullopt;
      lines_.append(buf, static_cast<size_t>(got));
    }
  }

  // Kills the child with SIGKILL at once and reaps it; its wait status.
  int Kill() {
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
    return Wait();
  }

  // Reaps the child (once) and gives its wait status.
  int Wait() {
    if (!reaped_ && pid_ > 0) {
      while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
    return status_;
  }

 private:
  // Reads at most n bytes that come within timeout: the count read, 0 when
  // the pipe ended or nothing came, -1 on a failure.
  ssize_t readFor(Duration timeout, char* buf, size_t n) {
    if (fd_ < 0) return -1;
    auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    if (ns < 0) ns = 0;
    struct timespec ts = {static_cast<time_t>(ns / 1'000'000'000),
                          static_cast<long>(ns % 1'000'000'000)};
    struct pollfd p = {fd_, POLLIN, 0};
    int ready;
    while ((ready = ::ppoll(&p, 1, &ts, nullptr)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return ready;
    ssize_t got;
    while ((got = ::read(fd_, buf, n)) < 0 && errno == EINTR) {
    }
    if (got == 0) {
      // The child closed its end: it ended (or will at once).
      ::close(fd_);
      fd_ = -1;
    }
    return got;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string lines_;  // read by ReadLine, not yet handed out
};

}  // namespace lumbra::testutil

#endif  // LUMBRA_TESTUTIL_CHILD_H_
