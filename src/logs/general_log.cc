#include "logs/general_log.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "core/log.h"
#include "logs/format.h"
#include "logs/line_writer.h"
#include "logs/ring.h"
#include "redact/redact.h"

namespace lumbra::logs {
namespace {

void Forward(const std::weak_ptr<Ring>& weak, const core::LogEntry& entry) {
  std::shared_ptr<Ring> ring = weak.lock();
  std::string_view message = entry.Message;
  while (!message.empty()) {
    size_t nl = message.find('\n');
    std::string_view line = message.substr(0, nl);
    message = nl == std::string_view::npos ? std::string_view() : message.substr(nl + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t\v\f") == std::string_view::npos) continue;
    core::LogEntry out;
    out.Time = entry.Time;
    out.Level = entry.Level.empty() || entry.Level == core::kInfo
                    ? LevelOfLine(line)
                    : entry.Level;
    out.Source = entry.Source.empty() ? std::string("app") : entry.Source;
    out.Message = redact::Text(line);
    out.JobID = entry.JobID;
    std::string text =
        Format(out.Time, out.Level, out.Source, out.Message, out.JobID) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (ring) ring->Append(std::move(out));
  }
}

}  // namespace

void UseForGeneralLog(const std::shared_ptr<Ring>& ring) {
  if (!ring) {
    core::SetLogSink(nullptr);
    return;
  }
  core::SetLogSink([weak = std::weak_ptr<Ring>(ring)](const core::LogEntry& entry) {
    Forward(weak, entry);
  });
}

}  // namespace lumbra::logs
