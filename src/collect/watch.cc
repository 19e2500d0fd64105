#include "collect/watch.h"

#include <utility>

#include "fswatch/fswatch.h"
#include "jobs/tasks.h"

namespace lumbra::collect {

namespace {

// Runs fn while ctx is live; wakes cv when ctx ends, so that waits on it see
// the end.
template <typename Fn>
auto WhileLive(const core::Context& ctx, std::mutex& mu,
               std::condition_variable& cv, Fn fn) {
  auto unregister = ctx.AfterDone([&mu, &cv] {
    std::lock_guard lock(mu);
    cv.notify_all();
  });
  auto out = fn();
  unregister();
  return out;
}

}  // namespace

bool PathQueue::Push(std::string path, const core::Context& ctx) {
  return WhileLive(ctx, mu_, cv_, [&] {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] {
      return closed_ || ctx.Done() || paths_.size() < capacity_;
    });
    if (closed_ || ctx.Done()) return false;
    paths_.push_back(std::move(path));
    cv_.notify_all();
    return true;
  });
}

std::optional<std::string> PathQueue::Pop(const core::Context& ctx) {
  return WhileLive(ctx, mu_, cv_, [&]() -> std::optional<std::string> {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || ctx.Done() || !paths_.empty(); });
    if (ctx.Done() || paths_.empty()) return std::nullopt;
    std::string out = std::move(paths_.front());
    paths_.pop_front();
    cv_.notify_all();
    return out;
  });
}

void PathQueue::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

WatchFunc DefaultWatch(WatchOptions options) {
  return [o = std::move(options)](const core::Context& ctx,
                                  const std::string& root, bool recursive,
                                  bool hints_only) -> core::Result<Watching> {
    if (o.Pool == nullptr) {
      return core::Fail(core::Error("collect: watch: no pool"));
    }
    fswatch::Options fo;
    fo.Recursive = recursive;
    fo.HintsOnly = hints_only;
    fo.Skip = o.SkipFolder;
    fo.Logf = o.Logf;
    auto started = fswatch::Watch::Start(root, std::move(fo));
    if (!started) return core::Fail(started.error());
    std::shared_ptr<fswatch::Watch> w = std::move(*started);
    Watching out{w->Root(), std::make_shared<PathQueue>(256)};
    o.Pool->Spawn([w, q = out.Changes, ctx] {
      bool live = true;
      while (live) {
        auto batch = w->Next(ctx);
        if (!batch) break;
        for (auto& c : *batch) {
          if (c.What == fswatch::Change::kRenamed &&
              !q->Push(std::move(c.OldPath), ctx)) {
            live = false;
            break;
          }
          if (!q->Push(std::move(c.Path), ctx)) {
            live = false;
            break;
          }
        }
      }
      q->Close();
    });
    return out;
  };
}

}  // namespace lumbra::collect
