// The stand-in engine's loop: it reads requests as the worker does (hello
// first, the role's methods only, params read by their records, a job table
// of 1 or 2, cancellation, shutdown, the end of input) and answers from its
// canned data, or with its built-in answers and zero records without any.
#ifndef LUMBRA_ENGINE_STANDIN_SERVER_H_
#define LUMBRA_ENGINE_STANDIN_SERVER_H_

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/json.h"
#include "engine/protocol/envelope.h"
#include "engine/protocol/framing.h"
#include "engine/protocol/methods.h"
#include "engine/standin/canned.h"

namespace lumbra::engine::standin {

class Server {
 public:
  // Answers on out_fd; logs to standard error and, when log_fd is not -1,
  // every request line to log_fd.
  Server(protocol::Role role, int out_fd, std::unique_ptr<Canned> canned, int log_fd);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Reads requests from in_fd until "engine.shutdown" or the end of input;
  // the exit status of the process.
  int Run(int in_fd);

 private:
  struct Job {
    std::mutex mu;
    std::condition_variable cv;
    bool cancelled = false;
  };

  void Stderr(std::string_view line);
  void LogRequest(std::string_view line);
  // Handles one line; false once the worker is to stop.
  bool HandleLine(const protocol::Line& line);
  bool Dispatch(const protocol::Incoming& m);
  void AnswerHello(const std::string& id, std::string_view params);
  void StartJob(const std::string& id, const std::string& method);
  // Follows a canned answer for request id; job is its job table entry.
  void Perform(const std::string& id, const std::string& method, const core::Json& answer,
               Job* job);
  // The answer of one request, as canned.
  void Answer(const std::string& id, const std::string& method, const core::Json& answer,
              bool cancelled);
  // The built-in answer of a method without canned data.
  void AnswerBuiltIn(const std::string& id, const std::string& method, std::string_view params);
  void CancelAll();

  const protocol::Role role_;
  protocol::LineWriter out_;
  std::unique_ptr<Canned> canned_;
  int log_fd_;
  std::mutex log_mu_;

  std::mutex mu_;  // guards what follows
  bool hello_done_ = false;
  std::map<std::string, std::shared_ptr<Job>> jobs_;
  std::vector<std::jthread> threads_;
};

}  // namespace lumbra::engine::standin

#endif  // LUMBRA_ENGINE_STANDIN_SERVER_H_
