// The program's general log as the kernel sees it: a sink that the log ring
// installs at start; until then lines go to standard error.
#ifndef LUMBRA_CORE_LOG_H_
#define LUMBRA_CORE_LOG_H_

#include <functional>
#include <string_view>

#include "core/records.h"

namespace lumbra::core {

using LogSink = std::function<void(const LogEntry&)>;

// Sends every later line of the general log to sink (nullptr: standard error).
void SetLogSink(LogSink sink);

// Writes one line of the general log with source "app".
void Log(std::string_view level, std::string_view message,
         std::string_view job_id = {});

// Writes one line with a source of its own.
void LogFrom(std::string_view source, std::string_view level,
             std::string_view message, std::string_view job_id = {});

// "error: %s: panic: %v", a line break, and the stack of the current thread.
std::string PanicMessage(std::string_view place, std::string_view value);

// Runs fn; an exception escaping it ends fn only and is written to the general
// log as PanicMessage(place, what). Returns false when fn crashed.
bool RunLogPanic(std::string_view place, const std::function<void()>& fn);

// The gate for development overrides from the environment (helper program
// paths, the local API token). A release build takes none: a set variable is
// logged once per name, "env: $%s ignored: a release build does not take it",
// and "" returned. Other builds return the variable's value.
std::string EnvOverride(std::string_view name);

namespace internal {
// EnvOverride's gate: the value when take, else the release build's refusal.
std::string EnvGate(std::string_view name, bool take);
}  // namespace internal

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_LOG_H_
