#include "crashlog/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <nlohmann/json.hpp>

#include "atomicfile/errors.h"
#include "atomicfile/mkdir_all.h"
#include "atomicfile/read.h"
#include "atomicfile/write.h"
#include "core/format.h"
#include "core/json.h"

namespace lumbra::crashlog {
namespace {

// A state file is a few hundred bytes; anything much larger is not ours.
constexpr int64_t kMaxStateBytes = 64 * 1024;

std::string Join(const std::string& dir, std::string_view name) {
  return dir + "/" + std::string(name);
}

// The size of the file at path; 0 when it does not exist.
int64_t SizeOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

core::Result<void> WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::Fail(atomicfile::PathError("write", path, errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

std::string SessionLabel(std::string_view version, std::string_view commit,
                         int pid, core::Time started) {
  // Whole seconds, as RFC 3339 writes them without a fraction.
  auto seconds = std::chrono::floor<std::chrono::seconds>(started);
  return core::Sprintf("Lumbra %s (%s), pid %d, started %s", version, commit,
                       pid, core::FormatRFC3339(seconds));
}

std::string Header(std::string_view label) {
  return "\n=== " + std::string(label) + " ===\n";
}

std::string EncodeState(const State& state) {
  core::Json json = core::Json::object();
  json["start"] = state.start;
  json["end"] = state.end;
  json["session"] = state.session;
  return core::EncodeJSON(json);
}

std::optional<State> ReadState(const std::string& path) {
  core::Result<std::string> text = atomicfile::ReadSmall(path, kMaxStateBytes);
  if (!text) return std::nullopt;
  core::Result<core::Json> json = core::ParseJSON(*text);
  if (!json || !json->is_object()) return std::nullopt;
  const core::Json* start = core::FindKey(*json, "start");
  const core::Json* end = core::FindKey(*json, "end");
  const core::Json* session = core::FindKey(*json, "session");
  if (!start || !end || !session || !start->is_number_integer() ||
      !end->is_number_integer() || !session->is_string()) {
    return std::nullopt;
  }
  return State{start->get<int64_t>(), end->get<int64_t>(),
               session->get<std::string>()};
}

Opened OpenSession(const std::string& dir, std::string_view label) {
  Opened out;
  if (auto made = atomicfile::MkdirAll(dir, 0755); !made) {
    out.error = made.error();
    return out;
  }
  const std::string log_path = Join(dir, kCrashLogName);
  int64_t size = SizeOf(log_path);

  // The session before: its header ends at "end". More bytes after it are
  // its crash report; none means it ended cleanly and its header goes.
  std::optional<State> before = ReadState(Join(dir, kStateName));
  bool crashed = false;
  // A header is never empty, so a range with end <= start was not written by
  // us and says nothing about crash.log.
  if (before && before->start >= 0 && before->end > before->start &&
      size >= before->end) {
    if (size > before->end) {
      crashed = true;
    } else if (::truncate(log_path.c_str(), before->start) == 0) {
      size = before->start;
    }
  }

  std::string report_path = log_path;
  if (size > kMaxCrashLogBytes) {
    const std::string old_path = Join(dir, kOldCrashLogName);
    if (::rename(log_path.c_str(), old_path.c_str()) == 0) {
      size = 0;
      report_path = old_path;
    }
  }
  if (crashed) {
    out.warning = core::Sprintf(
        "warning: Lumbra quit unexpectedly in the session before (%s): the "
        "report is in %s",
        before->session, report_path);
  }

  int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    out.error = atomicfile::PathError("open", log_path, errno);
    return out;
  }
  struct stat st{};
  int64_t start = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : size;
  const std::string header = Header(label);
  if (auto written = WriteAll(fd, header, log_path); !written) {
    ::close(fd);
    out.error = written.error();
    return out;
  }
  State now{start, start + static_cast<int64_t>(header.size()), std::string(label)};
  if (auto saved = atomicfile::WriteRuntime(Join(dir, kStateName), EncodeState(now), 0644);
      !saved) {
    ::close(fd);
    out.error = saved.error();
    return out;
  }
  out.fd = fd;
  return out;
}

}  // namespace lumbra::crashlog
