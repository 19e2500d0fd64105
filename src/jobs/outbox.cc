#include "jobs/outbox.h"

#include <chrono>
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
  while (true) {
    Item item;
    {
      std::unique_lock lock(mu_);
      cond_.wait(lock, [&] { return !q_.empty() || stop_; });
      if (q_.empty()) break;
      item = std::move(q_.front());
      q_.pop_front();
      if (item.flush) {
        *item.flush = true;
        flush_cond_.notify_all();
        continue;
      }
    }
    Handle(item);
  }
  unregister();
}

void Outbox::Handle(const Item& item) {
  if (item.save) {
    auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), std::chrono::seconds(10));
    core::Result<void> saved =
        core::Guard("store", [&] { return store_->SaveJob(ctx, item.job); });
    cancel();
    if (!saved && logf_) {
      logf_(core::Sprintf("jobs: saving %s: %v", item.job.ID, saved.error()));
    }
  }
  if (!publish_) return;
  Updated ev;
  ev.Job = item.job;
  ev.Chunk = item.chunk;
  // A receiver's exception must not end the writer: later saves and events
  // would be lost.
  core::Result<void> published = core::Guard("", [&]() -> core::Result<void> {
    publish_(ev);
    return {};
  });
  if (!published && logf_) {
    logf_(core::Sprintf("jobs: publishing %s: %v", item.job.ID, published.error()));
  }
}

}  // namespace lumbra::jobs
