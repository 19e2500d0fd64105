// The task that writes a log ring's lines into lumbra.log and rotates it.
#ifndef LUMBRA_LOGS_FILE_WRITER_H_
#define LUMBRA_LOGS_FILE_WRITER_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "logs/entry_queue.h"

namespace lumbra::logs {

// The name of the current log file in the logs folder.
inline constexpr std::string_view kLogFileName = "lumbra.log";

// The path of rotated file number n beside path: "<path>.<n>".
std::string RotatedName(std::string_view path, int n);

// Shifts the rotated files of path by one, deleting number keep, and makes
// path itself number 1. Failures of single steps are ignored.
void Rotate(const std::string& path, int keep);

// Writes every entry taken from queue into <dir>/lumbra.log until the queue
// is closed and empty. Before a line that would carry a non-empty file past
// max_file_bytes, the file is rotated (keeping `keep` old files). `dropped`
// counts entries the ring could not queue; the writer takes and resets it and
// notes the number in the file. When the folder cannot be made or the file
// cannot be opened, entries are taken and dropped, so the ring never blocks.
void RunFileWriter(const std::string& dir, int64_t max_file_bytes, int keep,
                   EntryQueue& queue, std::atomic<uint64_t>& dropped);

}  // namespace lumbra::logs

#endif  // LUMBRA_LOGS_FILE_WRITER_H_
