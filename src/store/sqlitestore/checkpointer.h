// Copies the app database's write-ahead log into the database file on a
// thread and a connection of its own. A checkpoint syncs the log and the
// database file; made by the writer connection (SQLite's automatic checkpoint
// after a commit) those syncs hold up every save behind it. Made here, while
// the writer goes on, the writer's own checkpoint finds little left to copy.
#ifndef LUMBRA_STORE_SQLITESTORE_CHECKPOINTER_H_
#define LUMBRA_STORE_SQLITESTORE_CHECKPOINTER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/error.h"

namespace lumbra::store::sqlitedb {
class Conn;
}

namespace lumbra::store::sqlitestore {

class Checkpointer {
 public:
  // Opens a connection on the database at path (in WAL mode already) and
  // starts the thread.
  static core::Result<std::unique_ptr<Checkpointer>> Start(std::string_view path);
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;
  // Stops.
  ~Checkpointer();

  // Stops the thread, after the checkpoint under way, and closes the
  // connection. Later calls do nothing; Committed may still be called.
  void Stop();

  // Counts one commit of the writer; once kCommits were counted since the
  // last checkpoint began, the thread makes the next (a passive one: it waits
  // for no reader or writer, and copies what the log holds when it begins).
  // Never waits.
  void Committed();

  // Checkpoints made so far.
  uint64_t Rounds();
  // Waits until more than `rounds` checkpoints were made, the thread stopped
  // or `bound` passed; returns the count.
  uint64_t WaitRounds(uint64_t rounds, std::chrono::steady_clock::duration bound);

  static constexpr uint64_t kCommits = 8;

 private:
  explicit Checkpointer(std::unique_ptr<sqlitedb::Conn> conn);
  void Run(std::stop_token stop);

  std::unique_ptr<sqlitedb::Conn> conn_;
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t commits_ = 0;  // counted since the last checkpoint began
  uint64_t rounds_ = 0;
  bool stopped_ = false;
  std::jthread thread_;  // last: stopped and joined first
};

}  // namespace lumbra::store::sqlitestore

#endif  // LUMBRA_STORE_SQLITESTORE_CHECKPOINTER_H_
