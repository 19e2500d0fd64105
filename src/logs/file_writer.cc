#include "logs/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "atomicfile/mkdir_all.h"
#include "core/format.h"
#include "logs/format.h"

namespace lumbra::logs {
namespace {

// Opens path for appending (mode 0644 when created); -1 on failure. size
// receives the file's current length.
int OpenForAppend(const std::string& path, int64_t& size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st{};
  size = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  return fd;
}

// Writes all of data, retrying short writes; returns the bytes written.
int64_t WriteAll(int fd, std::string_view data) {
  int64_t done = 0;
  while (done < static_cast<int64_t>(data.size())) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

void AppendLine(std::string& buffer, const core::LogEntry& e) {
  buffer += Format(e.Time, e.Level, e.Source, e.Message, e.JobID);
  buffer += '\n';
}

}  // namespace

std::string RotatedName(std::string_view path, int n) {
  return core::Sprintf("%s.%d", path, n);
}

void Rotate(const std::string& path, int keep) {
  ::unlink(RotatedName(path, keep).c_str());
  for (int i = keep - 1; i >= 1; --i) {
    ::rename(RotatedName(path, i).c_str(), RotatedName(path, i + 1).c_str());
  }
  ::rename(path.c_str(), RotatedName(path, 1).c_str());
}

void RunFileWriter(const std::string& dir, int64_t max_file_bytes, int keep,
                   EntryQueue& queue, std::atomic<uint64_t>& dropped) {
  if (!atomicfile::MkdirAll(dir, 0755)) {
    while (queue.Pop()) {
    }
    return;
  }
  const std::string path = dir + "/" + std::string(kLogFileName);
  int64_t written = 0;
  int fd = OpenForAppend(path, written);
  std::string buffer;  // reused: one formatted write per entry
  while (std::optional<core::LogEntry> entry = queue.Pop()) {
    buffer.clear();
    if (uint64_t lost = dropped.exchange(0); lost > 0) {
      core::LogEntry note;
      note.Time = entry->Time;
      note.Level = core::kWarning;
      note.Source = "logs";
      note.Message = core::Sprintf("%d lines were not written to this file", lost);
      AppendLine(buffer, note);
    }
    AppendLine(buffer, *entry);
    if (fd < 0) continue;
    // A line longer than the limit still goes whole into an empty file.
    if (written > 0 &&
        written + static_cast<int64_t>(buffer.size()) > max_file_bytes) {
      ::close(fd);
      Rotate(path, keep);
      fd = OpenForAppend(path, written);
      if (fd < 0) continue;  // file logging ends for this ring
    }
    written += WriteAll(fd, buffer);
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace lumbra::logs
