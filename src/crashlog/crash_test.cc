// Crashes happen in forked child processes; the parent reads what they left.
#include "crashlog/crashlog.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "crashlog/session.h"
#include "crashlog/test_util.h"

namespace lumbra::crashlog {
namespace {

using crashtest::ReadFile;
using crashtest::TempDir;

// Runs fn in a child process with standard error silenced; returns its wait
// status. What fn sends on `out` comes back in *text.
int RunInChild(const std::function<void(int out)>& fn, std::string* text = nullptr) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    fn(pipe_fds[1]);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (text) *text = got;
  return status;
}

void Send(int out, const std::string& text) {
  ssize_t n = ::write(out, text.data(), text.size());
  (void)n;
}

// Starts the crash log in the child; a failure ends the child with code 3.
void StartOrExit(const std::string& dir, const char* version, int out) {
  StartResult r = Start(dir, version);
  if (r.error) {
    Send(out, r.error->Message());
    ::_exit(3);
  }
  Send(out, r.warning);
}

void Throw(const char* what) { throw std::runtime_error(what); }
// An exception that leaves a noexcept function ends the program.
void ThrowPastNoexcept(const char* what) noexcept { Throw(what); }

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(CrashTest, CrashIsLoggedAndReportedAtTheNextStart) {
  TempDir dir;
  const std::string log = dir.Path() + "/crash.log";

  // Session 1 crashes while a second thread waits in a read.
  int status = RunInChild([&](int out) {
    StartOrExit(dir.Path(), "1.0.0", out);
    int block[2];
    if (::pipe(block) != 0) ::_exit(5);
    std::atomic<bool> waiting{false};
    std::thread helper([&] {
      waiting = true;
      char c;
      ssize_t n = ::read(block[0], &c, 1);
      (void)n;
    });
    while (!waiting) std::this_thread::yield();
    ::raise(SIGSEGV);
    ::_exit(4);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  std::optional<State> state = ReadState(dir.Path() + "/crash.state");
  ASSERT_TRUE(state.has_value());
  const std::string label1 = state->session;
  EXPECT_THAT(label1, ::testing::StartsWith("Lumbra 1.0.0 (" + Commit() + "), pid "));
  std::string content = ReadFile(log);
  ASSERT_GT(static_cast<int64_t>(content.size()), state->end);
  EXPECT_EQ(content.substr(0, state->end), Header(label1));
  std::string report = content.substr(state->end);
  EXPECT_THAT(report, ::testing::StartsWith("\nfatal error: signal SIGSEGV (segmentation fault)"));
  EXPECT_THAT(report, ::testing::HasSubstr(" (crashed):\n"));
  EXPECT_EQ(CountOf(report, "\nthread "), 2) << report;
  EXPECT_THAT(report, ::testing::Not(::testing::HasSubstr("did not answer")));

  // Session 2 finds the crash and ends cleanly.
  std::string warning;
  status = RunInChild([&](int out) { StartOrExit(dir.Path(), "1.0.1", out); }, &warning);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << warning;
  EXPECT_EQ(warning, "warning: Lumbra quit unexpectedly in the session before (" + label1 +
                         "): the report is in " + log);

  // Session 3 finds a clean session before: its header goes, the report stays.
  status = RunInChild([&](int out) { StartOrExit(dir.Path(), "1.0.2", out); }, &warning);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << warning;
  EXPECT_EQ(warning, "");
  std::string after = ReadFile(log);
  state = ReadState(dir.Path() + "/crash.state");
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(after, content + Header(state->session));
  EXPECT_THAT(after, ::testing::Not(::testing::HasSubstr("Lumbra 1.0.1")));
}

TEST(CrashTest, EveryKindOfCrashIsReported) {
  struct Case {
    const char* name;
    int signal;
    std::function<void()> crash;
    const char* want;
  };
  const Case kCases[] = {
      {"raised SIGSEGV", SIGSEGV, [] { ::raise(SIGSEGV); }, "signal SIGSEGV (segmentation fault)"},
      {"raised SIGBUS", SIGBUS, [] { ::raise(SIGBUS); }, "signal SIGBUS (bus error)"},
      {"raised SIGFPE", SIGFPE, [] { ::raise(SIGFPE); }, "signal SIGFPE (arithmetic error)"},
      {"raised SIGILL", SIGILL, [] { ::raise(SIGILL); }, "signal SIGILL (illegal instruction)"},
      {"abort", SIGABRT, [] { std::abort(); }, "signal SIGABRT (abort)"},
      {"uncaught exception", SIGABRT, [] { ThrowPastNoexcept("boom"); },
       "fatal error: uncaught exception: boom\n"},
      {"uncaught exception with a password", SIGABRT,
       [] { ThrowPastNoexcept("login https://bob:hunter2@example.com/ failed"); },
       "fatal error: uncaught exception: login https://bob:REDACTED@example.com/ "
       "failed\n"},
      {"write to a protected page", SIGSEGV,
       [] {
         void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         char address[32];
         std::snprintf(address, sizeof address, "address 0x%016lx",
                       reinterpret_cast<unsigned long>(page));
         std::string text = address;
         // Leave the expected address where the parent can find it.
         int fd = ::open("fault-address", O_WRONLY | O_CREAT | O_TRUNC, 0644);
         ssize_t n = ::write(fd, text.data(), text.size());
         (void)n;
         ::close(fd);
         *static_cast<volatile char*>(page) = 1;
       },
       "signal SIGSEGV (segmentation fault), code 2, address 0x"},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    int status = RunInChild([&](int out) {
      StartOrExit(dir.Path(), "2.0.0", out);
      if (::chdir(dir.Path().c_str()) != 0) ::_exit(6);
      c.crash();
      ::_exit(4);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name << " " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
    std::string content = ReadFile(dir.Path() + "/crash.log");
    EXPECT_THAT(content, ::testing::HasSubstr(c.want)) << c.name;
    EXPECT_THAT(content, ::testing::HasSubstr(" (crashed):\n")) << c.name;
    std::string address = ReadFile(dir.Path() + "/fault-address");
    if (!address.empty()) {
      EXPECT_THAT(content, ::testing::HasSubstr(address)) << c.name;
    }
  }
}

TEST(CrashTest, StartFailsWhenTheFolderCannotBeMade) {
  TempDir dir;
  crashtest::WriteFile(dir.Path() + "/file", "x");
  std::string text;
  int status = RunInChild([&](int out) { StartOrExit(dir.Path() + "/file/logs", "1", out); }, &text);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_THAT(text, ::testing::StartsWith("mkdir "));
}

}  // namespace
}  // namespace lumbra::crashlog
