// The crash log's files and the protocol that spans two sessions: each start
// appends a header and records its byte range; a clean session leaves nothing
// after its header, so the next start removes it again.
#ifndef LUMBRA_CRASHLOG_SESSION_H_
#define LUMBRA_CRASHLOG_SESSION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/timeutil.h"

namespace lumbra::crashlog {

inline constexpr std::string_view kCrashLogName = "crash.log";
inline constexpr std::string_view kOldCrashLogName = "crash.log.1";
inline constexpr std::string_view kStateName = "crash.state";
// A crash log larger than this is set aside at the next start.
inline constexpr int64_t kMaxCrashLogBytes = 1024 * 1024;

// "Lumbra <version> (<commit>), pid <pid>, started <RFC 3339 time>".
std::string SessionLabel(std::string_view version, std::string_view commit,
                         int pid, core::Time started);

// "\n=== <label> ===\n".
std::string Header(std::string_view label);

// The content of crash.state: where this session's header lies in crash.log.
struct State {
  int64_t start = 0;
  int64_t end = 0;
  std::string session;
};

// The JSON text of a state: {"start":..,"end":..,"session":".."}.
std::string EncodeState(const State& state);

// The state in the file at path, or nullopt when it is missing, unreadable,
// not JSON, or lacks one of its fields.
std::optional<State> ReadState(const std::string& path);

// The outcome of opening this session's crash log.
struct Opened {
  std::string warning;
  std::optional<core::Error> error;
  int fd = -1;  // crash.log, open for appending; -1 on error; the caller closes it
};

// Steps of Start before the crash report is installed: checks the state of
// the session before, cuts or sets aside crash.log, appends the header of
// the session labelled `label`, and writes crash.state.
Opened OpenSession(const std::string& dir, std::string_view label);

}  // namespace lumbra::crashlog

#endif  // LUMBRA_CRASHLOG_SESSION_H_
