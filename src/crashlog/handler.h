// The report of a fatal crash: signal handlers that append the failure and
// the stacks of the process's threads to an open file and to standard error,
// then let the signal end the process as it would have.
#ifndef LUMBRA_CRASHLOG_HANDLER_H_
#define LUMBRA_CRASHLOG_HANDLER_H_

#include "core/error.h"

namespace lumbra::crashlog {

// Makes the file open at fd (duplicated; the caller keeps its own) the
// destination of the crash report, installing the handlers for SIGSEGV,
// SIGBUS, SIGFPE, SIGILL and SIGABRT and the handler of uncaught exceptions
// on first use. A later call moves the destination to the new file.
core::Result<void> SetCrashOutput(int fd);

}  // namespace lumbra::crashlog

#endif  // LUMBRA_CRASHLOG_HANDLER_H_
