#include "crashlog/handler.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "atomicfile/errors.h"
#include "redact/redact.h"

// Everything that runs inside a signal handler below uses only
// async-signal-safe calls: write, open, close, getdents64, tgkill, nanosleep,
// clock_gettime, sigaction, raise, and backtrace_symbols_fd. backtrace itself
// may allocate on its first call only (when it loads the unwinder), so it is
// called once while installing.

namespace lumbra::crashlog {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 128;
// How long the crashing thread waits for each other thread's stack, and for
// all of them together.
constexpr int64_t kThreadWaitNs = 200'000'000;
constexpr int64_t kAllThreadsWaitNs = 2'000'000'000;
constexpr int kMaxThreads = 512;

std::atomic<int> g_fd{-1};             // the crash log, or -1
std::atomic<pid_t> g_crashing{0};      // the thread writing the report
std::atomic<pid_t> g_dump_target{0};   // the thread asked for its stack
std::atomic<bool> g_dump_done{false};
int g_dump_signal = 0;                 // asks a thread for its stack
std::terminate_handler g_previous_terminate = nullptr;
alignas(16) char g_alt_stack[256 * 1024];

pid_t Tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

void WriteFd(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Writes to the crash log and to standard error.
void Out(const char* data, size_t size) {
  int fd = g_fd.load();
  if (fd >= 0) WriteFd(fd, data, size);
  WriteFd(STDERR_FILENO, data, size);
}

void Out(const char* text) { Out(text, std::strlen(text)); }

void OutNumber(uint64_t value) {
  char buf[24];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Out(p, static_cast<size_t>(buf + sizeof buf - p));
}

void OutHex(uintptr_t value) {
  char buf[2 + 2 * sizeof value];
  buf[0] = '0';
  buf[1] = 'x';
  for (size_t i = 0; i < 2 * sizeof value; ++i) {
    buf[2 + i] = "0123456789abcdef"[(value >> (4 * (2 * sizeof value - 1 - i))) & 15];
  }
  Out(buf, sizeof buf);
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "unknown signal";
  }
}

// The stack of the calling thread, as symbol lines.
void OutStack() {
  void* frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  int fd = g_fd.load();
  if (fd >= 0) ::backtrace_symbols_fd(frames, n, fd);
  ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

int64_t NowNs() {
  struct timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void Nap() {
  struct timespec ts{0, 1'000'000};
  ::nanosleep(&ts, nullptr);
}

// Runs in a thread that the crashing thread asked for its stack.
void OnDumpSignal(int) {
  int saved = errno;
  pid_t self = Tid();
  if (g_dump_target.load() == self) {
    Out("\nthread ");
    OutNumber(static_cast<uint64_t>(self));
    Out(":\n");
    OutStack();
    g_dump_done.store(true);
  }
  errno = saved;
}

// Parses a decimal file name; -1 when it is not one.
long ParseNumber(const char* name) {
  if (*name == '\0') return -1;
  long value = 0;
  for (; *name; ++name) {
    if (*name < '0' || *name > '9') return -1;
    value = value * 10 + (*name - '0');
  }
  return value;
}

// Asks every other thread of the process for its stack, one at a time, with
// a bound on the wait: a thread that blocks the signal does not answer.
void OutOtherThreads(pid_t self) {
  if (g_dump_signal == 0) return;
  int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  const pid_t pid = ::getpid();
  const int64_t give_up = NowNs() + kAllThreadsWaitNs;
  int seen = 0;
  alignas(8) char buf[4096];
  for (;;) {
    long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
      unsigned short reclen;
      std::memcpy(&reclen, buf + off + 16, sizeof reclen);
      long tid = ParseNumber(buf + off + 19);
      off += reclen;
      if (tid <= 0 || tid == self || ++seen > kMaxThreads) continue;
      g_dump_done.store(false);
      g_dump_target.store(static_cast<pid_t>(tid));
      if (::syscall(SYS_tgkill, pid, tid, g_dump_signal) != 0) continue;
      const int64_t deadline = NowNs() + kThreadWaitNs;
      while (!g_dump_done.load() && NowNs() < deadline && NowNs() < give_up) Nap();
      if (!g_dump_done.load()) {
        g_dump_target.store(0);
        Out("\nthread ");
        OutNumber(static_cast<uint64_t>(tid));
        Out(": no stack (the thread did not answer)\n");
      }
    }
  }
  g_dump_target.store(0);
  ::close(dir);
}

void Reraise(int sig) {
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // The signal is blocked while its handler runs: it ends the process with
  // the default action as soon as the handler returns (a fault that repeats
  // on return does the same).
  ::raise(sig);
}

void OnCrash(int sig, siginfo_t* info, void*) {
  const pid_t self = Tid();
  pid_t expected = 0;
  if (!g_crashing.compare_exchange_strong(expected, self)) {
    if (expected == self) {
      // The report itself crashed: give up on it.
      Reraise(sig);
      return;
    }
    // Another thread is writing the report and will end the process; this
    // one still answers its request for a stack meanwhile.
    for (;;) ::pause();
  }
  Out("\nfatal error: signal ");
  Out(SignalName(sig));
  Out(", code ");
  OutNumber(static_cast<uint64_t>(static_cast<uint32_t>(info ? info->si_code : 0)));
  if (info && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL)) {
    Out(", address ");
    OutHex(reinterpret_cast<uintptr_t>(info->si_addr));
  }
  Out("\n\nthread ");
  OutNumber(static_cast<uint64_t>(self));
  Out(" (crashed):\n");
  OutStack();
  OutOtherThreads(self);
  Reraise(sig);
}

// The error of an uncaught exception goes before the abort's report, with
// its secrets masked as in every log (it may hold a URL with a password).
// This runs outside any signal handler, so it may allocate.
void OnTerminate() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::string text = "\nfatal error: uncaught exception: ";
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        text += redact::Text(e.what());
      } catch (...) {
        text += "of a type that is no std::exception";
      }
      text += "\n";
      Out(text.data(), text.size());
    } catch (...) {
      Out("\nfatal error: uncaught exception\n");
    }
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

// A real-time signal that nobody handles yet, to ask threads for their stacks.
int FreeSignal() {
  for (int sig = SIGRTMIN + 4; sig <= SIGRTMAX; ++sig) {
    struct sigaction current{};
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) return sig;
  }
  return 0;
}

core::Result<void> Install() {
  // Load the unwinder now, outside any signal handler.
  void* frames[4];
  ::backtrace(frames, 4);

  // A stack of its own for the handler on this thread, so that a stack
  // overflow can still be reported; one made by a sanitizer is kept.
  stack_t old{};
  if (::sigaltstack(nullptr, &old) == 0 && (old.ss_flags & SS_DISABLE)) {
    stack_t alt{};
    alt.ss_sp = g_alt_stack;
    alt.ss_size = sizeof g_alt_stack;
    ::sigaltstack(&alt, nullptr);
  }

  g_dump_signal = FreeSignal();
  if (g_dump_signal != 0) {
    struct sigaction dump{};
    dump.sa_handler = OnDumpSignal;
    sigemptyset(&dump.sa_mask);
    dump.sa_flags = SA_RESTART;
    if (::sigaction(g_dump_signal, &dump, nullptr) != 0) g_dump_signal = 0;
  }

  struct sigaction crash{};
  crash.sa_sigaction = OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int sig : kCrashSignals) {
    if (::sigaction(sig, &crash, nullptr) != 0) {
      return core::Fail(core::Error(std::string("crash log: sigaction: ") +
                                    std::strerror(errno)));
    }
  }
  g_previous_terminate = std::set_terminate(OnTerminate);
  return {};
}

}  // namespace

core::Result<void> SetCrashOutput(int fd) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) {
    return core::Fail(atomicfile::PathError("dup", "crash.log", errno));
  }
  static std::mutex mu;
  static bool installed = false;
  std::lock_guard lock(mu);
  if (!installed) {
    if (auto ok = Install(); !ok) {
      ::close(copy);
      return ok;
    }
    installed = true;
  }
  int old = g_fd.exchange(copy);
  if (old >= 0) ::close(old);
  return {};
}

}  // namespace lumbra::crashlog
