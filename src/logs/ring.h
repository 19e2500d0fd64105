// The program's log: an in-memory ring of the latest lines, published on the
// bus as they come, and written by a task of its own into lumbra.log in the
// logs folder, rotated by size.
#ifndef LUMBRA_LOGS_RING_H_
#define LUMBRA_LOGS_RING_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/bus.h"
#include "core/records.h"

namespace lumbra::logs {

class EntryQueue;
class LineWriter;

inline constexpr int kDefaultSize = 2000;
inline constexpr int64_t kDefaultMaxFileBytes = 5 * 1024 * 1024;
inline constexpr int kDefaultKeep = 2;
// Entries waiting for the file writer; beyond that they are counted, not
// queued, so that logging never waits for the disk.
inline constexpr size_t kQueueCapacity = 1024;

struct Options {
  int Size = 0;              // entries kept; kDefaultSize when 0 or less
  std::string Dir;           // the logs folder; empty: no log files
  int64_t MaxFileBytes = 0;  // rotation size; kDefaultMaxFileBytes when 0 or less
  int Keep = 0;              // rotated files kept; kDefaultKeep when 0 or less
  core::Bus* Bus = nullptr;  // receives LogAppended; may be missing
};

class Ring {
  struct Key {
    explicit Key() = default;
  };

 public:
  // Use New.
  Ring(Key, Options opts);
  // Closes the ring.
  ~Ring();
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  // Adds a line: the time defaults to now and the level to "info"; trailing
  // line breaks are removed and secrets masked; the line gets the next
  // sequence number, replaces the oldest when the ring is full, is offered to
  // the file writer without waiting, and is published as LogAppended.
  void Append(core::LogEntry entry);

  // The newest n entries that pass the filter, oldest first. The filter is
  // "" (all), a source (exact), or a prefix ending in ":" ("engine:").
  std::vector<core::LogEntry> Tail(int n, std::string_view filter) const;

  // The path of lumbra.log, or "" when the ring has no folder.
  std::string Path() const;

  // A byte writer whose complete lines become entries of this source.
  std::unique_ptr<LineWriter> Writer(std::string source);

  // Stops the file writer once it has written everything queued. Later
  // appends still fill the ring and the bus. Later calls return at once.
  void Close();

 private:
  friend std::shared_ptr<Ring> New(Options opts);

  const Options opts_;
  mutable std::mutex mu_;
  std::vector<core::LogEntry> entries_;  // opts_.Size slots, made at once
  size_t next_ = 0;                      // the slot written next
  bool wrapped_ = false;                 // every slot holds an entry
  uint64_t seq_ = 0;
  std::shared_ptr<EntryQueue> queue_;    // null without folder or once closed
  std::atomic<uint64_t> dropped_{0};     // entries the queue refused
  std::once_flag close_once_;
  std::jthread file_writer_;             // joined by Close
  std::weak_ptr<Ring> self_;
};

// Makes a ring and, when opts.Dir is set, starts its file writer.
std::shared_ptr<Ring> New(Options opts);

}  // namespace lumbra::logs

#endif  // LUMBRA_LOGS_RING_H_
