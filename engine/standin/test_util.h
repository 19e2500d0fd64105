// A stand-in engine run as a child process for tests: requests written to
// its standard input, lines read from its standard output with a bound, its
// standard error kept in a file.
#ifndef LUMBRA_ENGINE_STANDIN_TEST_UTIL_H_
#define LUMBRA_ENGINE_STANDIN_TEST_UTIL_H_

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "engine/protocol/framing.h"
#include "testutil/testutil.h"

extern char** environ;

namespace lumbra::engine::standin {

class EngineProcess {
 public:
  // Starts the stand-in with args (such as {"--role", "gpu"}) and extra
  // environment variables; its standard error goes to stderr_path.
  EngineProcess(const std::vector<std::string>& args, const std::string& stderr_path,
                const std::map<std::string, std::string>& env = {})
      : stderr_path_(stderr_path) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    std::vector<std::string> argv_s = {LUMBRA_STANDIN};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string kv(*e);
      if (!env.contains(kv.substr(0, kv.find('=')))) env_s.push_back(kv);
    }
    for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    reader_.emplace(out_, protocol::maxLine);
  }
  ~EngineProcess() {
    CloseInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Writes line and a line feed; false when the engine is gone.
  bool Send(const std::string& line) {
    std::string text = line + "\n";
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
      ssize_t n = ::write(in_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      left -= static_cast<size_t>(n);
    }
    return true;
  }

  // The next line of standard output (its raw text), or nothing at the end
  // of output or after 20 s.
  std::optional<std::string> NextRaw() {
    auto line = reader_->Next(20000);
    if (!line || !*line) return std::nullopt;
    return (*line)->overlong ? "<overlong>" : (*line)->text;
  }
  // The next line parsed; null at the end.
  core::Json Next() {
    auto raw = NextRaw();
    if (!raw) return core::Json(nullptr);
    return core::Json::parse(*raw);
  }
  // Sends a request and returns its answer; notifications on the way are
  // kept in notes.
  core::Json Call(const std::string& id, const std::string& method,
                  const std::string& params = "") {
    std::string line = R"({"id":")" + id + R"(","method":")" + method + "\"";
    if (!params.empty()) line += R"(,"params":)" + params;
    line += "}";
    if (!Send(line)) return core::Json(nullptr);
    return Until(id);
  }
  // Reads lines until the answer to id; notifications go to notes.
  core::Json Until(const std::string& id) {
    for (;;) {
      core::Json m = Next();
      if (m.is_null()) return m;
      if (m.contains("method")) {
        notes.push_back(m);
        continue;
      }
      if (m.value("id", "") == id) return m;
      others.push_back(m);
    }
  }
  // Sends the hello of role.
  core::Json Hello(const std::string& role = "gpu") {
    return Call("hello", "engine.hello", R"({"protocol":2,"app":"1.0","role":")" + role + "\"}");
  }
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // Waits for the process to end; its exit status, or -1 when it was killed.
  int Wait() {
    CloseInput();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Stderr() const { return testutil::ReadFile(stderr_path_); }

  std::vector<core::Json> notes;
  std::vector<core::Json> others;

 private:
  std::string stderr_path_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::optional<protocol::LineReader> reader_;
};

}  // namespace lumbra::engine::standin

#endif  // LUMBRA_ENGINE_STANDIN_TEST_UTIL_H_
