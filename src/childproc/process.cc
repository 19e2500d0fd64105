#include "childproc/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <system_error>

#include "core/format.h"

extern char** environ;

namespace lumbra::childproc {

namespace {

using internal::ErrnoText;
using internal::Pointers;

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

core::Result<std::pair<core::UniqueFD, core::UniqueFD>> Pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return core::Fail(core::Errorf("pipe: %s", ErrnoText(errno)));
  return std::pair{core::UniqueFD(fds[0]), core::UniqueFD(fds[1])};
}

}  // namespace

std::vector<std::string> MergeEnv(const std::vector<std::vector<std::string>>& lists) {
  std::vector<std::string> out;
  std::map<std::string, size_t, std::less<>> where;
  for (const auto& list : lists) {
    for (const std::string& entry : list) {
      size_t eq = entry.find('=');
      if (eq == std::string::npos) continue;
      std::string name = entry.substr(0, eq);
      if (auto it = where.find(name); it != where.end()) {
        out[it->second] = entry;
      } else {
        where.emplace(std::move(name), out.size());
        out.push_back(entry);
      }
    }
  }
  return out;
}

std::vector<std::string> OwnEnv() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

core::Result<std::unique_ptr<Process>> Process::Start(const ProcessSpec& spec) {
  auto in = Pipe();
  if (!in) return core::Fail(in.error());
  auto out = Pipe();
  if (!out) return core::Fail(out.error());
  auto err = Pipe();
  if (!err) return core::Fail(err.error());

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_adddup2(&actions, in->first.get(), 0);
  ::posix_spawn_file_actions_adddup2(&actions, out->second.get(), 1);
  ::posix_spawn_file_actions_adddup2(&actions, err->second.get(), 2);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!spec.dir.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, spec.dir.c_str());
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<std::string> argv_texts{spec.path};
  argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env_texts = spec.env;
  std::vector<char*> argv = Pointers(argv_texts);
  std::vector<char*> envp = Pointers(env_texts);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, spec.path.c_str(), &actions, &attr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) return core::Fail(core::Errorf("starting %s: %s", spec.path, ErrnoText(rc)));

  std::unique_ptr<Process> p(new Process);
  p->pid_ = pid;
  p->pidfd_ = core::UniqueFD(PidfdOpen(pid));
  p->in_ = std::move(in->second);
  p->out_ = std::move(out->first);
  p->err_ = std::move(err->first);
  return p;
}

Process::~Process() {
  bool reaped;
  {
    std::lock_guard lock(wait_mu_);
    reaped = reaped_;
  }
  if (!reaped) {
    Signal(SIGKILL);
    (void)Wait();
  }
}

void Process::CloseStdin() { in_.reset(); }

void Process::Signal(int sig) {
  if (pidfd_.get() >= 0) {
    ::syscall(SYS_pidfd_send_signal, pidfd_.get(), sig, nullptr, 0);
    return;
  }
  std::lock_guard lock(wait_mu_);
  if (!reaped_) ::kill(pid_, sig);
}

core::Result<void> Process::Wait() {
  std::lock_guard lock(wait_mu_);
  if (reaped_) return outcome_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome_ = {};
  } else {
    outcome_ = core::Fail(internal::ExitErrorOf(status));
  }
  return outcome_;
}

}  // namespace lumbra::childproc
