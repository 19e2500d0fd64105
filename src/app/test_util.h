// Helpers of the application's tests: a temporary world of user folders, and
// the program started in it as a child process whose output is read back.
#ifndef LUMBRA_APP_TEST_UTIL_H_
#define LUMBRA_APP_TEST_UTIL_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "testutil/testutil.h"

namespace lumbra::app::apptest {

using Clock = std::chrono::steady_clock;

// How long a start or an end may take: generous, for sanitized builds on a
// busy machine. Waits end as soon as what they wait for happens.
inline constexpr Clock::duration kDeadline = std::chrono::seconds(60);

// The line the application logs once its main loop runs.
inline constexpr std::string_view kReady = "ready: Lumbra ";

// The number of times part occurs in text.
inline int Count(std::string_view text, std::string_view part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

// The first whole line of text that holds part, without its line feed.
inline std::string LineWith(std::string_view text, std::string_view part) {
  size_t at = text.find(part);
  if (at == std::string_view::npos) return "";
  size_t begin = text.rfind('\n', at);
  begin = begin == std::string_view::npos ? 0 : begin + 1;
  size_t end = text.find('\n', at);
  return std::string(text.substr(begin, end == std::string_view::npos
                                            ? std::string_view::npos
                                            : end - begin));
}

// Catches the general log's lines, from any thread, for the life of the
// object.
class LogCatcher {
 public:
  LogCatcher() {
    core::SetLogSink([this](const core::LogEntry& e) {
      std::lock_guard lock(mu_);
      lines_.push_back(e);
    });
  }
  ~LogCatcher() { core::SetLogSink(nullptr); }
  LogCatcher(const LogCatcher&) = delete;
  LogCatcher& operator=(const LogCatcher&) = delete;

  std::vector<core::LogEntry> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

  // The number of lines whose message begins with prefix.
  int Starting(std::string_view prefix) const {
    int n = 0;
    for (const auto& e : Lines()) n += e.Message.starts_with(prefix) ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::vector<core::LogEntry> lines_;
};

// The user's folders in a temporary folder: home, data, state, cache,
// config and runtime folders, and an empty working folder.
class World {
 public:
  World() {
    for (const char* name :
         {"home", "data", "state", "cache", "config", "work"}) {
      std::filesystem::create_directories(dir_.Join(name));
    }
    std::filesystem::create_directories(Runtime());
    ::chmod(Runtime().c_str(), 0700);
  }

  std::string Path(const std::string& name) const { return dir_.Join(name); }
  std::string Runtime() const { return dir_.Join("run"); }
  std::string Work() const { return dir_.Join("work"); }
  // The application's user-data folder and logs folder.
  std::string UserData() const { return dir_.Join("data/lumbra"); }
  std::string Logs() const { return dir_.Join("state/lumbra/logs"); }

  // The environment of a start in this world: its folders, PATH, the
  // sanitizers' options and the test marker, then `extra` ("NAME=value").
  // No session bus and no display: GLib finds no bus on its own.
  // with_runtime false leaves XDG_RUNTIME_DIR out.
  std::vector<std::string> Env(const std::vector<std::string>& extra = {},
                               bool with_runtime = true) const {
    std::vector<std::string> env = {
        "HOME=" + dir_.Join("home"),
        "XDG_DATA_HOME=" + dir_.Join("data"),
        "XDG_STATE_HOME=" + dir_.Join("state"),
        "XDG_CACHE_HOME=" + dir_.Join("cache"),
        "XDG_CONFIG_HOME=" + dir_.Join("config"),
    };
    if (with_runtime) env.push_back("XDG_RUNTIME_DIR=" + Runtime());
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                             "LSAN_OPTIONS", "LUMBRA_TEST"}) {
      if (const char* value = std::getenv(name)) {
        env.push_back(std::string(name) + "=" + value);
      }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

 private:
  testutil::TempDir dir_;
};

// A program started with the given arguments, environment and working
// folder; its standard output and error go into one pipe, read back by the
// waits. argv0 is its argv[0] (the program's path when empty). A process
// still running at the end of the scope is killed.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& env, const std::string& cwd = "",
          const std::string& argv0 = "") {
    std::vector<std::string> words = {argv0.empty() ? program : argv0};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe between fork and exec.
      ::dup2(fds[1], STDOUT_FILENO);
      ::dup2(fds[1], STDERR_FILENO);
      int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) ::dup2(null, STDIN_FILENO);
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    // Readable once the process has ended.
    if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }

  ~Process() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) ::close(out_);
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }

  // Everything the process wrote so far.
  const std::string& Output() const { return output_; }

  // Reads the output until it holds text: true then, false when the
  // process ended or the timeout passed without it.
  bool WaitFor(std::string_view text, Clock::duration timeout = kDeadline) {
    const auto until = Clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
      if (out_ < 0 || !Step(until, false)) return false;
    }
    return true;
  }

  // Reads the output until done(output) holds: true then, false when the
  // process ended or the timeout passed first.
  bool WaitUntil(const std::function<bool(const std::string&)>& done,
                 Clock::duration timeout = kDeadline) {
    const auto until = Clock::now() + timeout;
    while (!done(output_)) {
      if (out_ < 0 || !Step(until, false)) return false;
    }
    return true;
  }

  // Waits until the process ends, reading its output meanwhile: its wait
  // status, or nullopt when it still runs after the timeout.
  std::optional<int> Wait(Clock::duration timeout = kDeadline) {
    const auto until = Clock::now() + timeout;
    while (!status_) {
      if (!Step(until, true)) break;
    }
    if (status_) Drain(until);
    return status_;
  }

  // True while the process has not ended.
  bool Running() {
    Reap(WNOHANG);
    return pid_ > 0 && !status_;
  }

  void Signal(int sig) {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
  }

 private:
  // One wait for output or the end: false when the time is up, or when
  // only output was asked for and no more can come.
  bool Step(Clock::time_point until, bool for_end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - Clock::now());
    if (left.count() <= 0) return false;
    struct pollfd p[2] = {{out_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
    int ready = ::poll(p, 2, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) return true;
    if (p[0].revents != 0 && !ReadSome()) {
      // The output ended: the process is ending or has ended.
      if (!for_end) return false;
    }
    if (p[1].revents != 0) Reap(0);
    return true;
  }

  // Reads what is there; false at the end of the output.
  bool ReadSome() {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_, buf, sizeof buf)) < 0 && errno == EINTR) {
    }
    if (n <= 0) {
      ::close(out_);
      out_ = -1;
      return false;
    }
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  // Reads the rest of the output, as far as it comes before until.
  void Drain(Clock::time_point until) {
    while (out_ >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - Clock::now());
      if (left.count() <= 0) return;
      struct pollfd p = {out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) return;
      ReadSome();
    }
  }

  void Reap(int flags) {
    if (pid_ <= 0 || status_) return;
    int status;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, flags)) < 0 && errno == EINTR) {
    }
    if (got == pid_) status_ = status;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int pidfd_ = -1;
  std::optional<int> status_;
  std::string output_;
};

// The exit code of a wait status; -1 when the process did not exit by itself.
inline int ExitCode(const std::optional<int>& status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

}  // namespace lumbra::app::apptest

#endif  // LUMBRA_APP_TEST_UTIL_H_
