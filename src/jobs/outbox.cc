#include "jobs/outbox.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "core/format.h"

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

void Outbox::Flush() {
  auto reached = std::make_shared<bool>(false);
  std::unique_lock lock(mu_);
  if (stop_) return;
  q_.push_back(Item{Job{}, {}, false, reached});
  cond_.notify_one();
  flush_cond_.wait(lock, [&] { return *reached; });
}

void Outbox::Run(const core::Context& ctx) {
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
  unregister();
}

void Outbox::Save(const std::vector<Item>& group) {
  std::vector<Job> jobs;
  for (const Item& item : group) {
    if (item.save) jobs.push_back(item.job);
  }
  auto bounded = [&](auto&& save) {
    auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), std::chrono::seconds(10));
    core::Result<void> saved = core::Guard("store", [&] { return save(ctx); });
    cancel();
    return saved;
  };
  if (jobs.size() > 1 &&
      bounded([&](const core::Context& ctx) { return store_->SaveJobs(ctx, jobs); })) {
    return;
  }
  // One at a time: a failure is then told for the change that caused it.
  for (const Job& job : jobs) {
    auto saved = bounded([&](const core::Context& ctx) { return store_->SaveJob(ctx, job); });
    if (!saved && logf_) logf_(core::Sprintf("jobs: saving %s: %v", job.ID, saved.error()));
  }
}

void Outbox::Publish(Item& item) {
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
