// Starting a worker program (the stand-in, or `cat` to compare with) as a
// child process with pipes on its standard input and output.
#ifndef LUMBRA_ENGINE_STANDIN_LAUNCH_H_
#define LUMBRA_ENGINE_STANDIN_LAUNCH_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "core/error.h"

namespace lumbra::engine::standin {

// A running child: write requests to in_fd, read lines from out_fd. Killed
// and reaped when it goes, unless Wait() reaped it first.
class Child {
 public:
  // Runs program with args (argument vector, no shell) and the parent's
  // environment with env added; its standard error is appended to
  // stderr_path ("/dev/null" to drop it).
  static core::Result<std::unique_ptr<Child>> Start(const std::string& program,
                                                    const std::vector<std::string>& args,
                                                    const std::map<std::string, std::string>& env,
                                                    const std::string& stderr_path);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int in_fd() const { return in_; }
  int out_fd() const { return out_; }
  // Writes all of text to the child's input; false when it is gone.
  bool Write(std::string_view text);
  // Closes the child's input (its end of input).
  void CloseInput();
  // Closes the input and waits; the exit status, or -1 for a signal.
  int Wait();

 private:
  Child() = default;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

// The stand-in program beside the running one in a build folder: the
// $LUMBRA_STANDIN path when set, else engine/standin/lumbra-engine-standin
// under the folder above the running program's.
std::string StandinPath();

}  // namespace lumbra::engine::standin

#endif  // LUMBRA_ENGINE_STANDIN_LAUNCH_H_
