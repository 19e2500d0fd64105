#include "jobs/outbox.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>
#include <utility>

#include "core/format.h"
#include "jobs/errors.h"

namespace lumbra::jobs {

Outbox::Outbox(Store* store, std::function<void(const Updated&)> publish,
               std::function<void(std::string_view)> logf)
    : store_(store), publish_(std::move(publish)), logf_(std::move(logf)) {}

void Outbox::Push(Job job, std::string chunk, bool save) {
  {
    std::lock_guard lock(mu_);
    q_.push_back(Item{std::move(job), std::move(chunk), save, nullptr});
  }
  cond_.notify_one();
}

// The jobs of a ticket and, once the writer saved them, the result; shared by
// the ticket and the writer, which may still hold it when the ticket is done.
struct Outbox::Ticket::Waiter {
  const std::vector<Job>* jobs = nullptr;
  core::Result<void> result;
  std::atomic<bool> done = false;  // set (and waited on) after result
  bool waited = false;             // by the ticket
};

Outbox::Ticket::~Ticket() {
  // The writer reads the jobs until it answers: they must outlive that.
  if (waiter_ && !waiter_->waited) (void)Wait();
}

core::Result<void> Outbox::Ticket::Wait() {
  waiter_->waited = true;
  waiter_->done.wait(false);
  return std::move(waiter_->result);
}

Outbox::Ticket Outbox::Enqueue(const std::vector<Job>& jobs) {
  auto waiter = std::make_shared<Ticket::Waiter>();
  waiter->jobs = &jobs;
  Ticket ticket(waiter);
  if (jobs.empty()) {
    Answer(*waiter, {});
    return ticket;
  }
  if (std::this_thread::get_id() == writer_.load()) {
    // A receiver of an event, on the writer's thread between two groups:
    // waiting for the writer would wait for itself. Saved here, in place.
    Answer(*waiter, SaveTogether(jobs));
    return ticket;
  }
  {
    std::lock_guard lock(mu_);
    // A writer told to stop may have ended already: nobody would answer.
    if (!stop_) {
      q_.push_back(Item{Job{}, {}, false, nullptr, std::move(waiter)});
      waiter = nullptr;
    }
  }
  if (waiter != nullptr) {
    Answer(*waiter, core::Fail(ErrClosed));
    return ticket;
  }
  cond_.notify_one();
  return ticket;
}

core::Result<void> Outbox::Commit(const std::vector<Job>& jobs) { return Enqueue(jobs).Wait(); }

void Outbox::Flush() {
  auto reached = std::make_shared<bool>(false);
  std::unique_lock lock(mu_);
  if (stop_) return;
  q_.push_back(Item{Job{}, {}, false, reached});
  cond_.notify_one();
  flush_cond_.wait(lock, [&] { return *reached; });
}

void Outbox::Run(const core::Context& ctx) {
  writer_ = std::this_thread::get_id();
  auto unregister = ctx.AfterDone([this] {
    std::lock_guard lock(mu_);
    stop_ = true;
    cond_.notify_all();
  });
  std::vector<Item> group;
  while (true) {
    group.clear();
    {
      std::unique_lock lock(mu_);
      cond_.wait(lock, [&] { return !q_.empty() || stop_; });
      if (q_.empty()) break;
      size_t n = std::min(q_.size(), kMaxGroup);
      group.assign(std::make_move_iterator(q_.begin()), std::make_move_iterator(q_.begin() + n));
      q_.erase(q_.begin(), q_.begin() + n);
    }
    Save(group);
    for (Item& item : group) Publish(item);
  }
  writer_ = std::thread::id();
  unregister();
}

core::Result<void> Outbox::Bounded(
    const std::function<core::Result<void>(const core::Context&)>& save) {
  auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), std::chrono::seconds(10));
  core::Result<void> saved = core::Guard("store", [&] { return save(ctx); });
  cancel();
  return saved;
}

core::Result<void> Outbox::SaveTogether(const std::vector<Job>& jobs) {
  if (jobs.size() == 1) {
    return Bounded([&](const core::Context& ctx) { return store_->SaveJob(ctx, jobs.front()); });
  }
  return Bounded([&](const core::Context& ctx) { return store_->SaveJobs(ctx, jobs); });
}

void Outbox::Save(std::vector<Item>& group) {
  // A unit is what is saved on its own when the group fails: one change that
  // must persist, or one commit's jobs.
  size_t units = 0;
  for (const Item& item : group) {
    if (item.save || item.commit != nullptr) ++units;
  }
  if (units == 0) return;
  bool grouped = false;
  if (units > 1) {
    // The changes' jobs are lent to the group's list and taken back after.
    std::vector<Job> jobs;
    for (Item& item : group) {
      if (item.commit != nullptr) {
        jobs.insert(jobs.end(), item.commit->jobs->begin(), item.commit->jobs->end());
      } else if (item.save) {
        jobs.push_back(std::move(item.job));
      }
    }
    grouped = static_cast<bool>(
        Bounded([&](const core::Context& ctx) { return store_->SaveJobs(ctx, jobs); }));
    size_t next = 0;
    for (Item& item : group) {
      if (item.commit != nullptr) {
        next += item.commit->jobs->size();
      } else if (item.save) {
        item.job = std::move(jobs[next++]);
      }
    }
  }
  // Otherwise one unit at a time: a failure is then told for the change or
  // the commit that caused it.
  for (const Item& item : group) {
    if (item.commit != nullptr) {
      Answer(*item.commit, grouped ? core::Result<void>() : SaveTogether(*item.commit->jobs));
      continue;
    }
    if (!item.save || grouped) continue;
    auto saved = Bounded([&](const core::Context& ctx) { return store_->SaveJob(ctx, item.job); });
    if (!saved && logf_) logf_(core::Sprintf("jobs: saving %s: %v", item.job.ID, saved.error()));
  }
}

void Outbox::Answer(Ticket::Waiter& waiter, core::Result<void> result) {
  waiter.result = std::move(result);
  waiter.done.store(true);
  // Only this holder wakes: holders of later groups wait on their own flag.
  waiter.done.notify_one();
}

void Outbox::Publish(Item& item) {
  if (item.commit != nullptr) return;  // answered by Save
  if (item.flush) {
    std::lock_guard lock(mu_);
    *item.flush = true;
    flush_cond_.notify_all();
    return;
  }
  if (!publish_) return;
  Updated ev;
  ev.Job = std::move(item.job);
  ev.Chunk = std::move(item.chunk);
  // A receiver's exception must not end the writer: later saves and events
  // would be lost.
  core::Result<void> published = core::Guard("", [&]() -> core::Result<void> {
    publish_(ev);
    return {};
  });
  if (!published && logf_) {
    logf_(core::Sprintf("jobs: publishing %s: %v", ev.Job.ID, published.error()));
  }
}

}  // namespace lumbra::jobs
