// The scheduler's one ordered way out: every change of a job is saved through
// the Store when it must persist and then published, in the order the changes
// were made, on one writer thread. The writer works in groups: the changes
// appended while one group was being saved make the next, saved in one
// transaction before any of its events goes out.
#ifndef LUMBRA_JOBS_OUTBOX_H_
#define LUMBRA_JOBS_OUTBOX_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "jobs/records.h"
#include "jobs/store.h"

namespace lumbra::jobs {

class Outbox {
 public:
  // store must outlive the outbox; publish and logf may be empty.
  Outbox(Store* store, std::function<void(const Updated&)> publish,
         std::function<void(std::string_view)> logf);

  // Appends a change: the job as it is now, an optional streamed chunk, and
  // whether to save it. Never waits for the writer.
  void Push(Job job, std::string chunk, bool save);

  // Waits until every change appended before it was saved and published;
  // returns at once once the writer was told to stop. Must not be called from
  // a receiver of the events (it would wait for itself).
  void Flush();

  // The writer, until ctx is done and nothing is left: takes every change
  // appended so far (at most kMaxGroup), saves those that must persist with
  // one Store::SaveJobs, then publishes the group's events in order. When the
  // group's save fails, each of its changes is saved on its own, so that one
  // bad change costs no other its save; a failed save is logged and the event
  // still published. A receiver that throws is logged and the writer goes on.
  void Run(const core::Context& ctx);

  // The most changes one group takes, so that events never wait behind an
  // unbounded transaction.
  static constexpr size_t kMaxGroup = 1024;

 private:
  struct Item {
    Job job;
    std::string chunk;
    bool save = false;
    std::shared_ptr<bool> flush;  // a Flush marker: set to true when reached
  };
  // Saves the changes of group that must persist.
  void Save(const std::vector<Item>& group);
  // Publishes item's event, or marks its Flush as reached.
  void Publish(Item& item);

  Store* store_;
  std::function<void(const Updated&)> publish_;
  std::function<void(std::string_view)> logf_;

  std::mutex mu_;
  std::condition_variable cond_;       // the writer waits on it
  std::condition_variable flush_cond_; // Flush waits on it
  std::deque<Item> q_;
  bool stop_ = false;
};

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_OUTBOX_H_
