#include "ffmpeg/cache.h"

#include <utility>

#include "ffmpeg/inspect.h"

namespace lumbra::ffmpeg {

ToolCache::ToolCache(std::function<std::string()> path, InspectFunc inspect)
    : path_(std::move(path)), inspect_(std::move(inspect)) {
  if (!inspect_) inspect_ = Inspect;
}

core::Result<std::shared_ptr<const Tool>> ToolCache::Get(
    const core::Context& ctx) {
  std::string path = path_ ? path_() : "";
  if (path.empty()) return core::Fail(ErrNotSetUp);

  std::shared_ptr<Entry> entry;
  bool mine = false;
  {
    std::lock_guard lock(sync_->mu);
    if (entry_ && entry_->path == path) {
      entry = entry_;
    } else {
      entry = std::make_shared<Entry>();
      entry->path = path;
      entry_ = entry;
      mine = true;
    }
  }

  if (mine) {
    // The inspection serves every caller of this path, so the caller's
    // cancellation does not end it; Inspect's own time limit does.
    auto result = inspect_(core::Context::Background(), path);
    {
      std::lock_guard lock(sync_->mu);
      if (result) {
        entry->tool = *result;
      } else {
        entry->err = result.error();
      }
      entry->ready = true;
    }
    sync_->cv.notify_all();
    return result;
  }

  auto unregister = ctx.AfterDone([sync = sync_] {
    { std::lock_guard lock(sync->mu); }
    sync->cv.notify_all();
  });
  std::unique_lock lock(sync_->mu);
  sync_->cv.wait(lock, [&] { return entry->ready || ctx.Done(); });
  bool ready = entry->ready;
  auto tool = entry->tool;
  auto err = entry->err;
  lock.unlock();
  unregister();
  if (!ready) return core::Fail(ctx.Err().value_or(core::ErrCancelled));
  if (err) return core::Fail(*err);
  return tool;
}

void ToolCache::Reset() {
  std::lock_guard lock(sync_->mu);
  entry_.reset();
}

}  // namespace lumbra::ffmpeg
