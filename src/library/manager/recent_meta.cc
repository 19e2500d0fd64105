#include "library/manager/recent_meta.h"

#include <utility>

#include "library/model/meta.h"

namespace lumbra::library {

RecentMeta::RecentMeta(std::function<core::Time()> now)
    : now_(std::move(now)) {}

RecentMeta::~RecentMeta() {
  if (worker_.joinable()) {
    worker_.request_stop();
    wake_.notify_all();
    worker_.join();
  }
}

RecentMeta::Entry RecentMeta::recentOf(const std::string& folder) const {
  std::lock_guard lock(mu_);
  auto it = known_.find(folder);
  if (it == known_.end()) return {};
  return it->second;
}

void RecentMeta::refresh(std::vector<std::string> folders,
                         std::function<void()> onChange) {
  if (folders.empty()) return;
  {
    std::lock_guard lock(mu_);
    if (reading_) return;
    bool due = readAt_ == core::Time{} || now_() - readAt_ > kRecentEvery;
    if (!due) {
      for (const auto& f : folders) {
        if (!known_.contains(f)) {
          due = true;
          break;
        }
      }
    }
    if (!due) return;
    reading_ = true;
    pending_ = Request{std::move(folders), std::move(onChange)};
    // One task serves every read, so that a listing made from onChange
    // never waits for the task it runs on.
    if (!worker_.joinable()) {
      worker_ = std::jthread([this](std::stop_token stop) { work(stop); });
    }
  }
  wake_.notify_all();
}

void RecentMeta::work(std::stop_token stop) {
  while (true) {
    Request req;
    {
      std::unique_lock lock(mu_);
      if (!wake_.wait(lock, stop, [this] { return pending_.has_value(); })) {
        return;
      }
      req = std::move(*pending_);
      pending_.reset();
    }
    if (readPaths(req.folders, true) && req.onChange) req.onChange();
  }
}

bool RecentMeta::read(const std::vector<std::string>& folders) {
  return readPaths(folders, false);
}

bool RecentMeta::readPaths(const std::vector<std::string>& folders,
                           bool background) {
  std::vector<std::pair<std::string, Entry>> found;
  found.reserve(folders.size());
  for (const auto& f : folders) {
    Entry e{.known = true};
    auto meta = ReadMeta(f);
    if (meta) {
      e.name = meta->Name;
    } else {
      e.missing = true;
    }
    found.emplace_back(f, std::move(e));
  }
  std::lock_guard lock(mu_);
  bool changed = false;
  for (auto& [folder, e] : found) {
    auto it = known_.find(folder);
    if (it == known_.end() || it->second.name != e.name ||
        it->second.missing != e.missing) {
      changed = true;
    }
    known_[folder] = std::move(e);
  }
  readAt_ = now_();
  // Only the background read ends `reading`: a read on a caller's thread
  // while it runs must not let a second background read start.
  if (background) reading_ = false;
  if (changed) ++gen_;
  return changed;
}

uint64_t RecentMeta::gen() const {
  std::lock_guard lock(mu_);
  return gen_;
}

}  // namespace lumbra::library
