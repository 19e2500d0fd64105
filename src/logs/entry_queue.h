// The bounded queue between the log ring and its file writer.
#ifndef LUMBRA_LOGS_ENTRY_QUEUE_H_
#define LUMBRA_LOGS_ENTRY_QUEUE_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "core/records.h"

namespace lumbra::logs {

class EntryQueue {
 public:
  explicit EntryQueue(size_t capacity) : capacity_(capacity) {}

  // Adds entry without waiting; false when the queue is full or closed.
  bool TryPush(const core::LogEntry& entry);

  // The oldest entry, waiting for one; nullopt once the queue is closed and
  // everything in it was taken.
  std::optional<core::LogEntry> Pop();

  // No more entries are accepted; those already in stay to be taken.
  void Close();

 private:
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<core::LogEntry> entries_;
  bool closed_ = false;
};

}  // namespace lumbra::logs

#endif  // LUMBRA_LOGS_ENTRY_QUEUE_H_
