// Long-running child processes talked to through pipes: the program started
// from an argument vector with an explicit environment, its three standard
// streams on close-on-exec pipes, every other descriptor closed in the child,
// and signals sent through a pidfd so that a reaped process id can never hit
// another process.
#ifndef LUMBRA_CHILDPROC_PROCESS_H_
#define LUMBRA_CHILDPROC_PROCESS_H_

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/fd.h"

namespace lumbra::childproc {

struct ProcessSpec {
  // The program (no search of PATH) and the arguments after its name.
  std::string path;
  std::vector<std::string> args;
  // The working folder; empty for the caller's.
  std::string dir;
  // The whole environment of the child, "NAME=value" each; see MergeEnv.
  std::vector<std::string> env;
};

// The lists joined into one environment in which each name occurs once: a
// later entry of a name replaces an earlier one in its place. Entries
// without "=" are dropped.
std::vector<std::string> MergeEnv(const std::vector<std::vector<std::string>>& lists);

// The caller's own environment as a list.
std::vector<std::string> OwnEnv();

class Process {
 public:
  // Starts the child with pipes on its standard input, output and error;
  // signals are at their defaults in the child. "starting <path>: <reason>"
  // when it cannot start.
  static core::Result<std::unique_ptr<Process>> Start(const ProcessSpec& spec);
  // Kills the child when it was never waited for and reaps it.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // The parent's ends of the pipes; -1 once closed.
  int stdin_fd() const { return in_.get(); }
  int stdout_fd() const { return out_.get(); }
  int stderr_fd() const { return err_.get(); }
  // Closes the child's standard input (its end of input).
  void CloseStdin();
  // Sends sig through the pidfd; nothing once the child has been reaped.
  void Signal(int sig);
  // Waits for the child to end; success for exit status 0, else an error
  // with ExitError details ("exit status N", "signal: KILL"). Only the first
  // call waits; later ones return the same outcome.
  core::Result<void> Wait();

 private:
  Process() = default;
  pid_t pid_ = -1;
  core::UniqueFD pidfd_, in_, out_, err_;
  std::mutex wait_mu_;  // one waiter reaps
  bool reaped_ = false;
  core::Result<void> outcome_;
};

namespace internal {
// The error of a wait status: "exit status N" or "signal: NAME", with
// ExitError details.
core::Error ExitErrorOf(int status);
// The text of an errno value.
std::string ErrnoText(int err);
// The C array of texts (null-terminated) that exec takes; texts must outlive it.
std::vector<char*> Pointers(std::vector<std::string>& texts);
}  // namespace internal

}  // namespace lumbra::childproc

#endif  // LUMBRA_CHILDPROC_PROCESS_H_
