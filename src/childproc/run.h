// Child processes: a program started from an argument vector (never through a
// shell), its output read as it comes, and the child killed and waited for
// when the caller's context ends.
#ifndef LUMBRA_CHILDPROC_RUN_H_
#define LUMBRA_CHILDPROC_RUN_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::childproc {

// The standard error kept by default: its last 8 KiB.
inline constexpr size_t kDefaultStderrTail = 8192;

// A child that ran past its output cap (Command::stdout_limit).
extern const core::Error ErrOutputTooLarge;
// A child that wrote nothing for Command::silence.
extern const core::Error ErrSilent;

// The details of a child that ended unsuccessfully: a non-zero exit code, or
// the signal that ended it (then code is -1). The error's text is
// "exit status N" or "signal: <name>".
struct ExitError {
  int code = -1;
  int signal = 0;
};

struct Command {
  // The program: a path (relative paths count from the working folder); no
  // search of PATH (see LookPath).
  std::string path;
  // The arguments after the program's name, passed as they are.
  std::vector<std::string> args;
  // The working folder of the child; empty for the caller's.
  std::string dir;
  // Variables set (or replaced) in the child's environment, as "NAME=value";
  // the rest of the environment is the caller's.
  std::vector<std::string> env;
  // Standard output as it arrives, in chunks, on the caller's thread. An error
  // returned ends the run: the child is killed and Run returns that error.
  // When absent, standard output is collected into Output::stdout_data.
  std::function<core::Result<void>(std::string_view chunk)> on_stdout;
  // Standard error as it arrives, in chunks, on the caller's thread (its
  // tail is kept as well).
  std::function<void(std::string_view chunk)> on_stderr;
  // The most bytes of standard output collected; more fails the run with
  // ErrOutputTooLarge (the child is killed). 0 discards standard output.
  size_t stdout_limit = 0;
  // The bytes kept of the end of standard error.
  size_t stderr_tail = kDefaultStderrTail;
  // When above zero, a child that writes nothing on standard output or error
  // for this long is killed and the run fails with ErrSilent.
  std::chrono::steady_clock::duration silence{};
};

struct Output {
  // Standard output, when collected.
  std::string stdout_data;
  // The last Command::stderr_tail bytes of standard error.
  std::string stderr_tail;
};

// Starts the command with standard input from /dev/null, reads its output to
// the end and waits for it. Succeeds when it exits with status 0. A child
// that cannot start gives "start <path>: <reason>"; a failed exit an error
// with ExitError details. When ctx ends first, the child (and every process
// it started in its process group) is killed and waited for, and ctx's error
// is returned. out (may be null) receives what was read, also on failure.
core::Result<void> Run(const core::Context& ctx, const Command& cmd,
                       Output* out);

// The first executable file named name in the folders of the PATH
// environment variable (an empty entry is the working folder); a name with a
// "/" is answered as it is when it is an executable file. ErrNotFound when
// none.
core::Result<std::string> LookPath(std::string_view name);

// True for an existing file that is not a folder and has at least one
// execute permission bit.
bool IsExecutableFile(const std::string& path);

}  // namespace lumbra::childproc

#endif  // LUMBRA_CHILDPROC_RUN_H_
