#include "logs/entry_queue.h"

namespace lumbra::logs {

bool EntryQueue::TryPush(const core::LogEntry& entry) {
  {
    std::lock_guard lock(mu_);
    if (closed_ || entries_.size() >= capacity_) return false;
    entries_.push_back(entry);
  }
  cv_.notify_one();
  return true;
}

std::optional<core::LogEntry> EntryQueue::Pop() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return closed_ || !entries_.empty(); });
  if (entries_.empty()) return std::nullopt;
  core::LogEntry entry = std::move(entries_.front());
  entries_.pop_front();
  return entry;
}

void EntryQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

}  // namespace lumbra::logs
