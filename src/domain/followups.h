// The jobs that follow an item into a library: one thumbnail and one media
// probe (and, for a video, its hover strip) at a time per item, the catch-up
// of items still waiting for them when a window shows a library, and the
// forgetting of finished jobs so that the item can be queued again.
#ifndef LUMBRA_DOMAIN_FOLLOWUPS_H_
#define LUMBRA_DOMAIN_FOLLOWUPS_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus.h"
#include "core/error.h"
#include "jobs/records.h"
#include "jobs/scheduler.h"
#include "library/manager/manager.h"
#include "library/model/item.h"

namespace lumbra::domain {

// The key of an item's outstanding job: the library id, "/", the item id.
std::string ItemKey(std::string_view library, std::string_view item);

// A set of item keys under its own lock, held only to test and change it.
class KeySet {
 public:
  // Adds the key; false when it was there already.
  bool Take(const std::string& key);
  // Removes the key.
  void Drop(const std::string& key);
  bool Has(const std::string& key) const;

 private:
  mutable std::mutex mu_;
  std::set<std::string, std::less<>> keys_;
};

// What the follow-ups work with; all but the manager must outlive the
// FollowJobs.
struct FollowDeps {
  // Held weakly: once the manager is gone nothing is found open.
  library::ManagerPtr Libraries;
  jobs::Scheduler* Sched = nullptr;
  // Runs the work that reads a library away from the bus publisher (the
  // domain's pool).
  std::function<void(std::function<void()>)> Later;
  // The log; empty: the general log as a warning.
  std::function<void(std::string_view)> Log;
};

class FollowJobs {
 public:
  explicit FollowJobs(FollowDeps deps);

  // Submits the item's "library.thumb" job unless one is queued. The key is
  // given back when the job was refused.
  void queueThumb(std::string_view library, std::string_view item);
  // Submits the item's "library.probe" job (lane "media" for sound and
  // video, "io" for the rest) unless one is outstanding, and after it the
  // hover strip of a video. Reads the library: call it off the publisher's
  // thread. The key is given back when nothing was submitted (the library
  // is not open, the item cannot be read, the job was refused).
  void queueMedia(std::string_view library, std::string_view item);
  // queueThumb of every item of the open library whose thumbnail is
  // pending, newest rows first.
  void queuePendingThumbs(std::string_view library);
  // queueMedia of every item of the open library without media
  // information, the latest added first.
  void queuePendingProbes(std::string_view library);
  // Reads the item (when its library is open) and remakes it.
  void remakeItem(std::string_view library, std::string_view item);
  // When the item's thumbnail is pending: forgets both its keys, queues its
  // thumbnail and, on a background task, its probe.
  void remake(std::string_view library, const library::Item& item);
  // Forgets the key of a "library.thumb" or "library.probe" job that ended
  // ("succeeded", "failed" or "cancelled").
  void forgetFinished(const jobs::Updated& update);
  // Marks the items' thumbnails of the current library pending and submits
  // a thumbnail job for each, even one still queued. Nothing without a
  // current library; the store's failure is returned.
  core::Result<void> RedoThumbs(const std::vector<std::string>& ids);

  // Subscribes, in this order, forgetFinished to "job.updated", then the
  // ingest follow-ups and the catch-up of a library shown in a window
  // (library::WatchFollowUps, whose work that reads a library runs
  // through Later). The returned function ends the subscriptions.
  core::Unsubscribe Subscribe(core::Bus* bus);

  KeySet& Thumbs() { return thumbs_; }
  KeySet& Probes() { return probes_; }

 private:
  void log(std::string_view line) const;
  // Notes a refused submission: true (and nothing logged) when the
  // scheduler has closed, so that a catch-up stops instead of reading every
  // item of its library.
  bool closing(const core::Error& err);
  // The open library with that id; null once the manager is gone.
  library::LibraryPtr open(std::string_view library) const;

  FollowDeps d_;
  std::weak_ptr<library::Manager> manager_;
  std::atomic<bool> closed_{false};  // the scheduler refused: it closed
  KeySet thumbs_;  // queued "library.thumb" jobs
  KeySet probes_;  // outstanding "library.probe" jobs
};

}  // namespace lumbra::domain

#endif  // LUMBRA_DOMAIN_FOLLOWUPS_H_
