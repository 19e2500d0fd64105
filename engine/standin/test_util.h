// A stand-in engine run as a child process for tests: requests written to
// its standard input, lines read from its standard output with a bound, its
// standard error kept in a file.
#ifndef LUMBRA_ENGINE_STANDIN_TEST_UTIL_H_
#define LUMBRA_ENGINE_STANDIN_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "engine/protocol/framing.h"
#include "engine/standin/launch.h"
#include "testutil/testutil.h"

namespace lumbra::engine::standin {

class EngineProcess {
 public:
  // Starts the stand-in with args (such as {"--role", "gpu"}) and extra
  // environment variables; its standard error goes to stderr_path.
  EngineProcess(const std::vector<std::string>& args, const std::string& stderr_path,
                const std::map<std::string, std::string>& env = {})
      : stderr_path_(stderr_path) {
    auto child = Child::Start(LUMBRA_STANDIN, args, env, stderr_path);
    if (!child) std::abort();
    child_ = std::move(*child);
    reader_.emplace(child_->out_fd(), protocol::maxLine);
  }

  // Writes line and a line feed; false when the engine is gone.
  bool Send(const std::string& line) { return child_->Write(line + "\n"); }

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
  void CloseInput() { child_->CloseInput(); }
  // Waits for the process to end; its exit status, or -1 when it was killed.
  int Wait() { return child_->Wait(); }
  std::string Stderr() const { return testutil::ReadFile(stderr_path_); }

  std::vector<core::Json> notes;
  std::vector<core::Json> others;

 private:
  std::string stderr_path_;
  std::unique_ptr<Child> child_;
  std::optional<protocol::LineReader> reader_;
};

}  // namespace lumbra::engine::standin

#endif  // LUMBRA_ENGINE_STANDIN_TEST_UTIL_H_
