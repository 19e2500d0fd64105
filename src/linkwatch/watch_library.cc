#include "linkwatch/watch_library.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "core/format.h"
#include "core/paths.h"
#include "fswatch/fswatch.h"
#include "library/ingest/linked.h"
#include "linkwatch/roots.h"

namespace lumbra::linkwatch {

bool Service::Inbox::Push(Hint h, const core::Context& ctx) {
  auto unregister = ctx.AfterDone([this] {
    std::lock_guard lock(mu);
    cv.notify_all();
  });
  bool pushed = false;
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return ctx.Done() || hints.size() < kHints; });
    if (!ctx.Done()) {
      hints.push_back(std::move(h));
      cv.notify_all();
      pushed = true;
    }
  }
  unregister();
  return pushed;
}

LibWatch::LibWatch(Service& s, std::shared_ptr<Service::Watcher> w,
                   core::Context ctx)
    : s_(s),
      o_(s.o_),
      w_(std::move(w)),
      in_(w_->inbox),
      ctx_(std::move(ctx)) {}

std::shared_ptr<engine::Timer> LibWatch::After(std::chrono::nanoseconds d,
                                               bool Service::Inbox::*flag) {
  return o_.Clock->After(d, [in = in_, flag] {
    in->Signal([flag](Service::Inbox& i) { i.*flag = true; });
  });
}

void LibWatch::Run() {
  library::Library& lib = *w_->lib;
  idx_.Reset(s_.Sweep(ctx_, lib));
  Reconcile();
  if (o_.Watch) WatchMounts();
  ticker_ = After(o_.Every, &Service::Inbox::tick);
  auto unregister = ctx_.AfterDone([in = in_] { in->Signal([](auto&) {}); });
  for (;;) {
    std::deque<Hint> hints;
    bool changed, debounce, reload, tick;
    {
      std::unique_lock lock(in_->mu);
      in_->cv.wait(lock, [&] {
        return ctx_.Done() || !in_->hints.empty() || in_->changed ||
               in_->debounce || in_->reload || in_->tick;
      });
      if (ctx_.Done()) break;
      hints.swap(in_->hints);
      changed = std::exchange(in_->changed, false);
      debounce = std::exchange(in_->debounce, false);
      reload = std::exchange(in_->reload, false);
      tick = std::exchange(in_->tick, false);
      in_->cv.notify_all();  // room for the forwarding tasks
    }
    for (const auto& h : hints) OnHint(h);
    if (changed) OnChanged();
    if (debounce) OnDebounce();
    if (reload) OnReload();
    if (tick) OnTick();
  }
  unregister();
  for (auto* t : {&debounce_, &reload_, &ticker_}) {
    if (*t) (*t)->Stop();
  }
  for (auto& [root, rw] : watching_) rw.cancel();
}

void LibWatch::OnHint(const Hint& h) {
  if (h.end) {
    auto it = watching_.find(h.root);
    if (it != watching_.end() && it->second.gen == h.gen) {
      it->second.cancel();
      watching_.erase(it);
      failed_ = true;
    }
    if (h.root != o_.Volumes) dirty_roots_.insert(h.root);
  } else if (h.root == o_.Volumes) {
    dirty_paths_.insert(o_.Volumes);
  } else if (h.path == h.root) {
    dirty_roots_.insert(h.root);
  } else {
    dirty_paths_.insert(h.path);
  }
  // Later hints do not push the check back.
  if (!debounce_) debounce_ = After(o_.Debounce, &Service::Inbox::debounce);
}

void LibWatch::OnDebounce() {
  debounce_.reset();
  core::Time now = o_.Clock->Now();
  std::vector<std::string> ids =
      idx_.Affected(dirty_paths_, dirty_roots_, o_.Volumes);
  dirty_paths_.clear();
  dirty_roots_.clear();
  if (!ids.empty()) {
    auto items = o_.Libraries->LinkedIn(*w_->lib, ctx_, ids);
    if (!items) {
      s_.Log(core::Sprintf("linkwatch: %s", items.error().Message()));
      return;
    }
    // Items that no longer load (trashed, no longer linked) leave the index.
    idx_.Update(ids, {});
    for (const auto& it : *items) {
      if (ctx_.Done()) return;
      idx_.Put(s_.Check(ctx_, w_->id, *w_->lib, now, it));
    }
  }
  Reconcile();
}

void LibWatch::OnChanged() {
  if (reload_) return;
  auto since = o_.Clock->Now() - last_reload_;
  auto wait = std::max<std::chrono::nanoseconds>(
      2 * o_.Debounce,
      o_.Recheck - std::chrono::duration_cast<std::chrono::nanoseconds>(since));
  reload_ = After(wait, &Service::Inbox::reload);
}

void LibWatch::OnReload() {
  reload_.reset();
  last_reload_ = o_.Clock->Now();
  std::vector<std::string> ids;
  bool all;
  {
    std::lock_guard lock(s_.mu_);
    ids.assign(w_->ids.begin(), w_->ids.end());
    all = w_->all;
    w_->ids.clear();
    w_->all = false;
  }
  if (all) {
    idx_.Reset(s_.Linked(ctx_, *w_->lib));
  } else if (!ids.empty()) {
    auto items = o_.Libraries->LinkedIn(*w_->lib, ctx_, ids);
    if (!items) {
      s_.Log(core::Sprintf("linkwatch: %s", items.error().Message()));
      return;
    }
    idx_.Update(ids, *items);
  }
  Reconcile();
}

void LibWatch::OnTick() {
  ticker_ = After(o_.Every, &Service::Inbox::tick);
  idx_.Reset(s_.Sweep(ctx_, *w_->lib));
  Reconcile();
}

void LibWatch::Reconcile() {
  if (!o_.Watch || ctx_.Done()) return;
  const auto& now = idx_.Dirs();
  auto same_keys = [&] {
    return dirs_->size() == now.size() &&
           std::equal(dirs_->begin(), dirs_->end(), now.begin(),
                      [](const auto& a, const auto& b) { return a.first == b.first; });
  };
  if (!failed_ && dirs_ && same_keys()) return;
  failed_ = false;
  dirs_ = now;
  std::map<std::string, int> candidates;
  for (const auto& [dir, count] : *dirs_) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (o_.SkipDisks && core::WithinOrSame(o_.Volumes, dir)) continue;
    candidates[dir] = count;
  }
  std::vector<std::string> roots =
      RootsOf(candidates, w_->lib->Dir(), static_cast<size_t>(o_.MaxDirs),
              Broad::FromEnv(o_.Volumes));
  for (auto it = watching_.begin(); it != watching_.end();) {
    if (it->first != o_.Volumes &&
        !std::binary_search(roots.begin(), roots.end(), it->first)) {
      it->second.cancel();
      it = watching_.erase(it);
    } else {
      ++it;
    }
  }
  if (watching_.count(o_.Volumes) == 0) WatchRoot(o_.Volumes, false);
  for (const auto& r : roots) {
    if (watching_.count(r) == 0) WatchRoot(r, true);
  }
  std::vector<std::string> watched;
  for (const auto& [root, rw] : watching_) {
    if (root != o_.Volumes) watched.push_back(root);
  }
  {
    std::lock_guard lock(s_.mu_);
    w_->roots = watched;
  }
  if (o_.Rooted) o_.Rooted(w_->id, watched);
}

void LibWatch::WatchRoot(const std::string& root, bool recursive) {
  auto [rctx, cancel] = core::WithCancel(ctx_);
  auto started = o_.Watch(rctx, root, recursive, recursive);
  if (!started) {
    cancel();
    if (!core::Is(started.error(), core::ErrNotFound)) {
      s_.Log(core::Sprintf("linkwatch: watching %s: %s", root,
                           started.error().Message()));
    }
    return;
  }
  uint64_t gen = ++gen_;
  watching_[root] = {cancel, gen};
  s_.Spawn([in = in_, root, resolved = started->Root, q = started->Changes,
            gen, rctx = rctx] {
    while (auto p = q->Pop(rctx)) {
      std::string path = std::move(*p);
      // Under the root as given, which may differ from the resolved one
      // by a symbolic link.
      if (auto [rel, inside] = core::Rel(resolved, path); inside) {
        path = rel.empty() ? root : core::Join(root, rel);
      }
      if (!in->Push({root, std::move(path), gen, false}, rctx)) return;
    }
    if (rctx.Done()) return;
    in->Push({root, {}, gen, true}, rctx);
  });
}

void LibWatch::WatchMounts() {
  s_.Spawn([in = in_, ctx = ctx_, next = o_.MountChanged,
            volumes = o_.Volumes] {
    std::unique_ptr<fswatch::Mounts> own;
    if (!next) {
      auto opened = fswatch::Mounts::Open();
      if (!opened) return;
      own = std::move(*opened);
    }
    for (;;) {
      bool changed = next ? next(ctx) : own->Next(ctx);
      if (!changed) return;
      if (!in->Push({volumes, volumes, 0, false}, ctx)) return;
    }
  });
}

}  // namespace lumbra::linkwatch
