// lumbra-engine-standin: a worker that follows the engine's rules and answers
// from canned data (--data FILE or $LUMBRA_STANDIN_DATA), logging its start
// and every request line to --log FILE or $LUMBRA_STANDIN_LOG.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/protocol/constants.h"
#include "engine/protocol/methods.h"
#include "engine/standin/canned.h"
#include "engine/standin/server.h"

extern char** environ;

namespace {

namespace p = lumbra::engine::protocol;

void Say(const std::string& line) {
  std::string text = line + "\n";
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

// The start entry of the request log: role, pid, arguments and the
// environment the engine reads.
std::string StartEntry(p::Role role, int argc, char** argv) {
  lumbra::core::Json env = lumbra::core::Json::object();
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view kv(*e);
    size_t eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = kv.substr(0, eq);
    if (name.starts_with("KOV_") || name.starts_with("HF_") || name.starts_with("LUMBRA_")) {
      env[std::string(name)] = std::string(kv.substr(eq + 1));
    }
  }
  lumbra::core::Json args = lumbra::core::Json::array();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  lumbra::core::Json start = {{"role", std::string(p::RoleText(role))},
                              {"pid", static_cast<int64_t>(::getpid())},
                              {"args", args},
                              {"env", env}};
  return lumbra::core::Json{{"start", start}}.dump(-1, ' ', false,
                                                   lumbra::core::Json::error_handler_t::replace);
}

}  // namespace

int main(int argc, char** argv) {
  std::string role_text = "gpu";
  std::string data_path, log_path;
  if (const char* d = std::getenv("LUMBRA_STANDIN_DATA")) data_path = d;
  if (const char* l = std::getenv("LUMBRA_STANDIN_LOG")) log_path = l;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--role") {
      role_text = argv[i + 1];
    } else if (flag == "--data") {
      data_path = argv[i + 1];
    } else if (flag == "--log") {
      log_path = argv[i + 1];
    }
  }
  auto role = p::ParseRole(role_text);
  if (!role) {
    Say("[engine] unknown role " + role_text + " (gpu or media)");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // Only protocol lines reach the protocol channel: anything else written to
  // standard output goes to standard error.
  int out_fd = ::dup(STDOUT_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);

  int log_fd = -1;
  if (!log_path.empty()) {
    log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::string entry = StartEntry(*role, argc, argv) + "\n";
    if (log_fd >= 0) (void)!::write(log_fd, entry.data(), entry.size());
  }
  std::unique_ptr<lumbra::engine::standin::Canned> canned;
  if (!data_path.empty()) {
    auto loaded = lumbra::engine::standin::Canned::Load(data_path);
    if (!loaded) {
      Say("[engine] " + loaded.error().Message());
      return 2;
    }
    canned = std::move(*loaded);
    auto plan = canned->Start();
    for (const auto& line : plan.stderr_lines) Say(line);
    if (plan.exit) return *plan.exit;
  }
  Say("[engine] lumbra-engine 0.1.0 (protocol " + std::to_string(p::protocolVersion) + ") as " +
      role_text + ", pid " + std::to_string(::getpid()));
  lumbra::engine::standin::Server server(*role, out_fd, std::move(canned), log_fd);
  return server.Run(STDIN_FILENO);
}
