#include "childproc/run.h"
#include "childproc/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "core/fd.h"
#include "core/format.h"

extern char** environ;

namespace lumbra::childproc {

const core::Error ErrOutputTooLarge = core::Error::Sentinel("output too large");
const core::Error ErrSilent = core::Error::Sentinel("no output");

namespace {

using Clock = std::chrono::steady_clock;

// How long the pipes are drained after a kill before giving up on processes
// that left the child's group and still hold them.
constexpr auto kDrainLimit = std::chrono::seconds(5);
constexpr size_t kChunk = 64 * 1024;

}  // namespace

namespace internal {
std::string ErrnoText(int err) {
  return std::error_code(err, std::generic_category()).message();
}

}  // namespace internal

namespace {

using internal::ErrnoText;

core::Result<std::pair<core::UniqueFD, core::UniqueFD>> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return core::Fail(core::Errorf("pipe: %s", ErrnoText(errno)));
  }
  return std::pair{core::UniqueFD(fds[0]), core::UniqueFD(fds[1])};
}

// The caller's environment with cmd's variables set over it.
std::vector<std::string> ChildEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced =
        std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
          return std::string_view(x).substr(0, x.find('=')) == name;
        });
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

}  // namespace

namespace internal {
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> ptrs;
  ptrs.reserve(texts.size() + 1);
  for (std::string& t : texts) ptrs.push_back(t.data());
  ptrs.push_back(nullptr);
  return ptrs;
}

}  // namespace internal

namespace {

using internal::Pointers;

// Starts the child in a process group of its own, with standard input from
// /dev/null and standard output and error on the given pipe ends.
core::Result<pid_t> Spawn(const Command& cmd, int out_fd, int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  ::posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  if (!cmd.dir.empty())
    ::posix_spawn_file_actions_addchdir_np(&actions, cmd.dir.c_str());
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP |
                                        POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setpgroup(&attr, 0);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<std::string> argv_texts;
  argv_texts.push_back(cmd.path);
  argv_texts.insert(argv_texts.end(), cmd.args.begin(), cmd.args.end());
  std::vector<std::string> env_texts = ChildEnv(cmd.env);
  std::vector<char*> argv = Pointers(argv_texts);
  std::vector<char*> envp = Pointers(env_texts);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, cmd.path.c_str(), &actions, &attr, argv.data(),
                         envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0)
    return core::Fail(core::Errorf("start %s: %s", cmd.path, ErrnoText(rc)));
  return pid;
}

// The end of standard error, cut back to its limit now and then.
class Tail {
 public:
  explicit Tail(size_t limit) : limit_(limit) {}
  void Add(std::string_view chunk) {
    if (limit_ == 0) return;
    text_.append(chunk);
    if (text_.size() > 2 * limit_) Trim();
  }
  std::string Take() {
    Trim();
    return std::move(text_);
  }

 private:
  void Trim() {
    if (text_.size() > limit_) text_.erase(0, text_.size() - limit_);
  }
  size_t limit_;
  std::string text_;
};

int WaitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Reads what is left on the open pipes until every holder has closed them,
// for at most kDrainLimit, so that no killed process is left writing.
void Drain(int fds[2], bool open[2]) {
  auto until = Clock::now() + kDrainLimit;
  char buf[kChunk];
  while (open[0] || open[1]) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - Clock::now());
    if (left.count() <= 0) return;
    pollfd pfds[2];
    int n = 0;
    for (int i = 0; i < 2; ++i) {
      if (open[i]) pfds[n++] = pollfd{fds[i], POLLIN, 0};
    }
    int rc = ::poll(pfds, n, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return;
    for (int k = 0; k < n; ++k) {
      if (pfds[k].revents == 0) continue;
      ssize_t got = ::read(pfds[k].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) open[pfds[k].fd == fds[0] ? 0 : 1] = false;
    }
  }
}

}  // namespace

namespace internal {

core::Error ExitErrorOf(int status) {
  ExitError details;
  std::string text;
  if (WIFEXITED(status)) {
    details.code = WEXITSTATUS(status);
    text = core::Sprintf("exit status %d", details.code);
  } else if (WIFSIGNALED(status)) {
    details.signal = WTERMSIG(status);
    const char* name = ::sigabbrev_np(details.signal);
    text = std::string("signal: ") +
           (name ? name : std::to_string(details.signal));
  } else {
    text = core::Sprintf("wait status %d", status);
  }
  return core::Error(std::move(text)).WithDetails(details);
}

}  // namespace internal

core::Result<void> Run(const core::Context& ctx, const Command& cmd,
                       Output* out) {
  Output local;
  if (out == nullptr) out = &local;
  out->stdout_data.clear();
  out->stderr_tail.clear();
  if (auto err = ctx.Err()) return core::Fail(*err);

  auto out_pipe = MakePipe();
  if (!out_pipe) return core::Fail(out_pipe.error());
  auto err_pipe = MakePipe();
  if (!err_pipe) return core::Fail(err_pipe.error());
  auto wake = std::make_shared<core::UniqueFD>(
      ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake->get() < 0)
    return core::Fail(core::Errorf("eventfd: %s", ErrnoText(errno)));

  auto pid = Spawn(cmd, out_pipe->second.get(), err_pipe->second.get());
  out_pipe->second.reset();
  err_pipe->second.reset();
  if (!pid) return core::Fail(pid.error());

  auto unregister = ctx.AfterDone([wake] {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake->get(), &one, sizeof one);
  });

  int fds[2] = {out_pipe->first.get(), err_pipe->first.get()};
  bool open[2] = {true, true};
  Tail tail(cmd.stderr_tail);
  std::optional<core::Error> stop;
  auto last_output = Clock::now();
  char buf[kChunk];

  while (!stop && (open[0] || open[1])) {
    int timeout_ms = -1;
    if (cmd.silence > Clock::duration::zero()) {
      auto left = last_output + cmd.silence - Clock::now();
      if (left <= Clock::duration::zero()) {
        stop = ErrSilent;
        break;
      }
      timeout_ms = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    pollfd pfds[3];
    int n = 0;
    pfds[n++] = pollfd{wake->get(), POLLIN, 0};
    for (int i = 0; i < 2; ++i) {
      if (open[i]) pfds[n++] = pollfd{fds[i], POLLIN, 0};
    }
    int rc = ::poll(pfds, n, timeout_ms);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) {
      stop = core::Errorf("poll: %s", ErrnoText(errno));
      break;
    }
    if (pfds[0].revents != 0 || ctx.Done()) {
      stop = ctx.Err().value_or(core::ErrCancelled);
      break;
    }
    for (int k = 1; k < n && !stop; ++k) {
      if (pfds[k].revents == 0) continue;
      int which = pfds[k].fd == fds[0] ? 0 : 1;
      ssize_t got = ::read(fds[which], buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        open[which] = false;
        continue;
      }
      last_output = Clock::now();
      std::string_view chunk(buf, static_cast<size_t>(got));
      if (which == 1) {
        tail.Add(chunk);
        if (cmd.on_stderr) cmd.on_stderr(chunk);
      } else if (cmd.on_stdout) {
        if (auto r = cmd.on_stdout(chunk); !r) stop = r.error();
      } else if (cmd.stdout_limit > 0) {
        if (out->stdout_data.size() + chunk.size() > cmd.stdout_limit) {
          stop = core::Errorf("%s: over %d bytes of output: %w", cmd.path,
                              cmd.stdout_limit, ErrOutputTooLarge);
        } else {
          out->stdout_data.append(chunk);
        }
      }
    }
  }

  if (stop) {
    ::kill(-*pid, SIGKILL);
    Drain(fds, open);
  }
  int status = WaitChild(*pid);
  unregister();
  out->stderr_tail = tail.Take();
  if (stop) return core::Fail(*stop);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return core::Fail(internal::ExitErrorOf(status));
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0;
}

core::Result<std::string> LookPath(std::string_view name) {
  std::string wanted(name);
  if (wanted.find('/') != std::string::npos) {
    if (IsExecutableFile(wanted)) return wanted;
    return core::Fail(core::Errorf("%s: %w", wanted, core::ErrNotFound));
  }
  const char* path_env = ::getenv("PATH");
  std::string_view dirs = path_env ? path_env : "";
  while (!wanted.empty()) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + wanted;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return core::Fail(
      core::Errorf("%q not found in PATH: %w", wanted, core::ErrNotFound));
}

}  // namespace lumbra::childproc
