// The crash log: crash.log in the logs folder receives a header for every
// session and, after it, the report of a fatal crash; the next start tells
// whether the session before crashed.
#ifndef LUMBRA_CRASHLOG_CRASHLOG_H_
#define LUMBRA_CRASHLOG_CRASHLOG_H_

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::crashlog {

// What Start found and whether it could set up this session's crash log.
struct StartResult {
  // "warning: Lumbra quit unexpectedly in the session before (...): the
  // report is in ..." when the session before crashed; else "".
  std::string warning;
  // The first failure of making the folder, opening crash.log, writing the
  // header or crash.state, or installing the crash report.
  std::optional<core::Error> error;
};

// Sets up the crash log in dir for this session of the given version:
// reports a crash of the session before, removes its header when it ended
// cleanly, sets a crash log past 1 MiB aside as crash.log.1, appends this
// session's header, records its byte range in crash.state, and makes
// crash.log the destination of the report of a fatal signal (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) or an uncaught exception.
StartResult Start(std::string_view dir, std::string_view version);

// The build's source revision: its first 12 characters, with "+changes" when
// the work tree was modified; "unknown" when none was recorded.
std::string Commit();

}  // namespace lumbra::crashlog

#endif  // LUMBRA_CRASHLOG_CRASHLOG_H_
