// The memory of what the metadata files of the recent libraries said (their
// names, or that they could not be read), answered from memory and read
// again in the background at most every 30 seconds unless a path is new.
#ifndef LUMBRA_LIBRARY_MANAGER_RECENT_META_H_
#define LUMBRA_LIBRARY_MANAGER_RECENT_META_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/timeutil.h"

namespace lumbra::library {

// How old the last read may be before a listing reads again.
inline constexpr std::chrono::seconds kRecentEvery{30};

class RecentMeta {
 public:
  // `now` is the clock the age of the last read is measured on.
  explicit RecentMeta(std::function<core::Time()> now);
  // Waits for a running read.
  ~RecentMeta();
  RecentMeta(const RecentMeta&) = delete;
  RecentMeta& operator=(const RecentMeta&) = delete;

  struct Entry {
    std::string name;  // the cleaned name its file gives; "" when unreadable
    bool missing = false;
    bool known = false;  // the path was read at least once
  };

  // What the memory holds for the folder.
  Entry recentOf(const std::string& folder) const;
  // Starts a background read of the folders unless one runs, when the last
  // read is more than 30 seconds old or a folder is not known yet; calls
  // onChange on that task when the read changed anything. Nothing for no
  // folders.
  void refresh(std::vector<std::string> folders,
               std::function<void()> onChange);
  // Reads the folders' metadata now, on this thread, and stores what they
  // say; true when any entry is new or different (the generation then rises).
  bool read(const std::vector<std::string>& folders);
  // The generation: raised by every read that changed something.
  uint64_t gen() const;

 private:
  struct Request {
    std::vector<std::string> folders;
    std::function<void()> onChange;
  };
  void work(std::stop_token stop);
  // read; `background` marks the read that refresh started, which alone
  // clears reading_.
  bool readPaths(const std::vector<std::string>& folders, bool background);

  const std::function<core::Time()> now_;
  mutable std::mutex mu_;  // guards everything below but worker_
  std::map<std::string, Entry, std::less<>> known_;
  core::Time readAt_{};  // end of the last read; zero before the first
  bool reading_ = false;
  uint64_t gen_ = 0;
  std::optional<Request> pending_;
  std::condition_variable_any wake_;
  // Declared last: joined before the rest goes.
  std::jthread worker_;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MANAGER_RECENT_META_H_
