// The scheduler's one ordered way out: every change of a job is saved through
// the Store when it must persist and then published, in the order the changes
// were made, on one writer thread. The writer works in groups: the changes
// appended while one group was being saved make the next, saved in one
// transaction before any of its events goes out.
//
// New jobs take the same way in (Enqueue, Commit): their rows join the next
// group, and the caller waits for that group's transaction, so that the
// submissions made meanwhile share one commit.
#ifndef LUMBRA_JOBS_OUTBOX_H_
#define LUMBRA_JOBS_OUTBOX_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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

  // A group's verdict on jobs handed over by Enqueue.
  class Ticket {
   public:
    Ticket(Ticket&&) = default;
    Ticket& operator=(Ticket&&) = delete;
    // Waits, if Wait was not called.
    ~Ticket();
    // Waits until the group that holds the jobs was saved; returns the save's
    // error, if any. Once only.
    core::Result<void> Wait();

   private:
    friend class Outbox;
    struct Waiter;
    explicit Ticket(std::shared_ptr<Waiter> waiter) : waiter_(std::move(waiter)) {}
    std::shared_ptr<Waiter> waiter_;
  };

  // Hands jobs to the writer, to be saved (in order, all or none) in its
  // next group; never waits. Publishes nothing. jobs must stay unchanged until
  // the ticket was waited for. Once the writer was told to stop, the ticket
  // answers ErrClosed. Called by a receiver of the events (on the writer's
  // thread), it saves the jobs itself before it returns.
  Ticket Enqueue(const std::vector<Job>& jobs);
  // Enqueue, then Wait.
  core::Result<void> Commit(const std::vector<Job>& jobs);

  // Waits until every change appended before it was saved and published;
  // returns at once once the writer was told to stop. Must not be called from
  // a receiver of the events (it would wait for itself).
  void Flush();

  // The writer, until ctx is done and nothing is left: takes every change and
  // commit appended so far (at most kMaxGroup), saves those that must persist
  // with one Store::SaveJobs, answers the group's commits, then publishes the
  // group's events in order. When the group's save fails, each change and
  // each commit is saved on its own, so that one bad change costs no other its
  // save; a failed change is logged and its event still published, a failed
  // commit answered with its error. A receiver that throws is logged and the
  // writer goes on.
  void Run(const core::Context& ctx);

  // The most changes one group takes, so that events never wait behind an
  // unbounded transaction.
  static constexpr size_t kMaxGroup = 1024;

 private:
  struct Item {
    Job job;
    std::string chunk;
    bool save = false;
    std::shared_ptr<bool> flush;     // a Flush marker: set to true when reached
    std::shared_ptr<Ticket::Waiter> commit;  // enqueued jobs: saved, not published
  };
  // Saves the changes and commits of group that must persist, and answers
  // the commits. The changes' jobs may move out and back meanwhile.
  void Save(std::vector<Item>& group);
  // Runs save with a context that ends after 10 s; a throw becomes an error.
  static core::Result<void> Bounded(
      const std::function<core::Result<void>(const core::Context&)>& save);
  // Saves jobs in one call: SaveJob for one, SaveJobs for more.
  core::Result<void> SaveTogether(const std::vector<Job>& jobs);
  // Gives a ticket its result and wakes its holder.
  static void Answer(Ticket::Waiter& waiter, core::Result<void> result);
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
  std::atomic<std::thread::id> writer_{};  // the thread in Run, while it runs
};

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_OUTBOX_H_
