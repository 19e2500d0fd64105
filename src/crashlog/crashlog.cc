#include "crashlog/crashlog.h"

#include <unistd.h>

#include <chrono>
#include <string>

#include "crashlog/build_revision.h"
#include "crashlog/handler.h"
#include "crashlog/session.h"

namespace lumbra::crashlog {

StartResult Start(std::string_view dir, std::string_view version) {
  std::string label = SessionLabel(version, Commit(), static_cast<int>(::getpid()),
                                   std::chrono::system_clock::now());
  Opened opened = OpenSession(std::string(dir), label);
  StartResult result{std::move(opened.warning), std::move(opened.error)};
  if (opened.fd < 0) return result;
  if (auto set = SetCrashOutput(opened.fd); !set) result.error = set.error();
  ::close(opened.fd);  // the crash report keeps its own descriptor
  return result;
}

std::string Commit() {
  std::string revision = internal::kRevision;
  if (revision.empty()) return "unknown";
  if (revision.size() > 12) revision.resize(12);
  if (internal::kModified) revision += "+changes";
  return revision;
}

}  // namespace lumbra::crashlog
