#include "logs/line_writer.h"

#include <chrono>
#include <vector>

#include "core/strings.h"
#include "logs/ring.h"

namespace lumbra::logs {
namespace {

bool Blank(std::string_view line) {
  return core::TrimASCII(line).empty();
}

}  // namespace

core::Severity LevelOfLine(std::string_view line) {
  std::string lower(line);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto has = [&lower](std::string_view word) {
    return lower.find(word) != std::string::npos;
  };
  if (has("panic") || has("error") || has("fatal")) return std::string(core::kError);
  if (has("warn")) return std::string(core::kWarning);
  return std::string(core::kInfo);
}

LineWriter::LineWriter(std::weak_ptr<Ring> ring, std::string source)
    : ring_(std::move(ring)), source_(std::move(source)) {}

size_t LineWriter::Write(std::string_view bytes) {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mu_);
    pending_.append(bytes);
    size_t begin = 0;
    for (size_t nl; (nl = pending_.find('\n', begin)) != std::string::npos;
         begin = nl + 1) {
      lines.emplace_back(pending_, begin, nl - begin);
    }
    pending_.erase(0, begin);
  }
  std::shared_ptr<Ring> ring = ring_.lock();
  if (!ring) return bytes.size();
  for (std::string& line : lines) {
    if (Blank(line)) continue;
    core::LogEntry entry;
    entry.Time = std::chrono::system_clock::now();
    entry.Level = LevelOfLine(line);
    entry.Source = source_;
    entry.Message = std::move(line);
    ring->Append(std::move(entry));
  }
  return bytes.size();
}

}  // namespace lumbra::logs
