#include "core/log.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "core/error.h"
#include "core/format.h"

namespace lumbra::core {
namespace {

std::mutex& SinkMu() {
  static std::mutex mu;
  return mu;
}

LogSink& Sink() {
  static LogSink sink;
  return sink;
}

}  // namespace

void SetLogSink(LogSink sink) {
  std::lock_guard lock(SinkMu());
  Sink() = std::move(sink);
}

void LogFrom(std::string_view source, std::string_view level,
             std::string_view message, std::string_view job_id) {
  LogEntry e;
  e.Time = std::chrono::system_clock::now();
  e.Level = level.empty() ? std::string(kInfo) : std::string(level);
  e.Source = source;
  e.Message = message;
  e.JobID = job_id;
  LogSink sink;
  {
    std::lock_guard lock(SinkMu());
    sink = Sink();
  }
  if (sink) {
    sink(e);
    return;
  }
  std::string line = e.Level + " " + e.Source + ": " + e.Message;
  if (!e.JobID.empty()) line += " [job " + e.JobID + "]";
  line += "\n";
  std::fputs(line.c_str(), stderr);
}

void Log(std::string_view level, std::string_view message,
         std::string_view job_id) {
  LogFrom("app", level, message, job_id);
}

std::string PanicMessage(std::string_view place, std::string_view value) {
  std::string out = Sprintf("error: %s: panic: %v", place, value);
  out += "\n";
  void* frames[64];
  int n = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, n);
  for (int i = 0; i < n; ++i) {
    out += names ? names[i] : "?";
    out += "\n";
  }
  std::free(names);
  return out;
}

bool RunLogPanic(std::string_view place, const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (...) {
    Error err = ErrorFromException("");
    Log(kError, PanicMessage(place, err.Message()));
    return false;
  }
}

namespace internal {

std::string EnvGate(std::string_view name, bool take) {
  std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr || *value == '\0') return "";
  if (take) return value;
  static std::mutex mu;
  static std::set<std::string> logged;
  bool first;
  {
    std::lock_guard lock(mu);
    first = logged.insert(key).second;
  }
  if (first) {
    Log(kWarning,
        Sprintf("env: $%s ignored: a release build does not take it", key));
  }
  return "";
}

}  // namespace internal

std::string EnvOverride(std::string_view name) {
#ifdef LUMBRA_DEV_BUILD
  return internal::EnvGate(name, true);
#else
  return internal::EnvGate(name, false);
#endif
}

}  // namespace lumbra::core
