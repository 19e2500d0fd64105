#include "linkwatch/linkwatch.h"

#include <algorithm>
#include <utility>

#include "core/format.h"
#include "core/log.h"
#include "fswatch/fswatch.h"
#include "jobs/tasks.h"
#include "library/read.h"
#include "linkwatch/roots.h"
#include "linkwatch/watch_library.h"

namespace lumbra::linkwatch {

core::Result<std::vector<library::Item>> Libraries::Linked(
    library::Library& lib, const core::Context& ctx) {
  return library::LinkedItems(lib, ctx);
}

core::Result<std::vector<library::Item>> Libraries::LinkedIn(
    library::Library& lib, const core::Context& ctx,
    const std::vector<std::string>& ids) {
  return library::LinkedItemsIn(lib, ctx, ids);
}

core::Result<library::LinkCheck> Libraries::Check(library::Library& lib,
                                                  const core::Context& ctx,
                                                  core::Time moment,
                                                  const library::Item& item) {
  return library::CheckLinkedNear(lib, ctx, moment, item);
}

namespace {

class ManagerLibraries : public Libraries {
 public:
  explicit ManagerLibraries(library::ManagerPtr m) : m_(std::move(m)) {}
  std::vector<library::LibraryPtr> Opened() override { return m_->Opened(); }

 private:
  library::ManagerPtr m_;
};

}  // namespace

std::shared_ptr<Libraries> OfManager(library::ManagerPtr manager) {
  return std::make_shared<ManagerLibraries>(std::move(manager));
}

Service::Service(Options options) : o_(std::move(options)) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  if (o_.Every <= o_.Every.zero()) o_.Every = minutes(10);
  if (o_.Debounce <= o_.Debounce.zero()) o_.Debounce = seconds(1);
  if (o_.Recheck <= o_.Recheck.zero()) o_.Recheck = seconds(5);
  if (o_.MaxDirs <= 0) o_.MaxDirs = 256;
  if (o_.Volumes.empty()) o_.Volumes = DefaultVolumes();
  if (!o_.Clock) o_.Clock = engine::SystemClock();
  pool_ = o_.Pool;
  if (pool_ == nullptr) {
    own_pool_ = std::make_unique<jobs::Tasks>();
    pool_ = own_pool_.get();
  }
}

Service::~Service() { Close(); }

void Service::Log(std::string_view line) const {
  if (o_.Logf) {
    o_.Logf(line);
  } else {
    core::Log(core::kWarning, line);
  }
}

void Service::Spawn(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  pool_->Spawn([this, fn = std::move(fn)] {
    core::RunLogPanic("linkwatch", fn);
    std::lock_guard lock(mu_);
    --running_;
    done_cv_.notify_all();
  });
}

void Service::Start(const core::Context& ctx) {
  auto [c, cancel] = core::WithCancel(ctx);
  {
    std::lock_guard lock(mu_);
    cancel_ = cancel;
  }
  Spawn([this, c] { Run(c); });
}

void Service::Close() {
  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    cancel = cancel_;
  }
  if (cancel) cancel();
  std::unique_lock lock(mu_);
  done_cv_.wait(lock, [&] { return running_ == 0; });
}

void Service::LibraryChanged() {
  std::lock_guard lock(mu_);
  kick_ = true;
  kick_cv_.notify_all();
}

void Service::Run(const core::Context& ctx) {
  auto unregister = ctx.AfterDone([this] {
    std::lock_guard lock(mu_);
    kick_cv_.notify_all();
  });
  while (!ctx.Done()) {
    std::vector<library::LibraryPtr> open = o_.Libraries->Opened();
    std::vector<std::pair<core::Context, std::shared_ptr<Watcher>>> started;
    {
      std::lock_guard lock(mu_);
      for (auto it = watchers_.begin(); it != watchers_.end();) {
        bool still = std::any_of(open.begin(), open.end(), [&](const auto& l) {
          return l.get() == it->first;
        });
        if (still) {
          ++it;
          continue;
        }
        it->second->cancel();
        it = watchers_.erase(it);
      }
      for (const auto& lib : open) {
        if (lib == nullptr || watchers_.count(lib.get()) > 0) continue;
        auto [wctx, cancel] = core::WithCancel(library::Background(ctx));
        auto w = std::make_shared<Watcher>();
        w->lib = lib;
        w->id = lib->ID();
        w->cancel = cancel;
        w->inbox = std::make_shared<Inbox>();
        watchers_[lib.get()] = w;
        started.emplace_back(wctx, w);
      }
    }
    for (auto& [wctx, w] : started) {
      Spawn([this, wctx, w] { WatchLibrary(wctx, w); });
    }
    std::unique_lock lock(mu_);
    kick_cv_.wait(lock, [&] { return kick_ || ctx.Done(); });
    kick_ = false;
  }
  unregister();
  std::lock_guard lock(mu_);
  for (auto& [lib, w] : watchers_) w->cancel();
  watchers_.clear();
}

void Service::ItemsChanged(std::string_view library_id,
                           std::optional<std::vector<std::string>> ids) {
  std::lock_guard lock(mu_);
  for (auto& [lib, w] : watchers_) {
    if (!library_id.empty() && w->id != library_id) continue;
    if (!ids || w->all || ids->size() + w->ids.size() > kMaxChangedIDs) {
      w->all = true;
      w->ids.clear();
    } else {
      w->ids.insert(ids->begin(), ids->end());
    }
    w->inbox->Signal([](Inbox& in) { in.changed = true; });
  }
}

std::vector<std::string> Service::Watched() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [lib, w] : watchers_) {
    out.insert(out.end(), w->roots.begin(), w->roots.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<library::Item> Service::Linked(const core::Context& ctx,
                                           library::Library& lib) {
  auto items = o_.Libraries->Linked(lib, library::Background(ctx));
  if (!items) {
    Log(core::Sprintf("linkwatch: %s", items.error().Message()));
    return {};
  }
  return std::move(*items);
}

library::Item Service::Check(const core::Context& ctx,
                             const std::string& lib_id, library::Library& lib,
                             core::Time moment, const library::Item& item) {
  auto r = o_.Libraries->Check(lib, ctx, moment, item);
  if (!r) {
    Log(core::Sprintf("linkwatch: %s: %s", item.AbsPath, r.error().Message()));
    return item;
  }
  // A file that stays missing is told of once.
  if (r->State == library::LinkMissing && item.Missing) return r->Item;
  if (r->State != library::LinkSame && o_.Checked) {
    o_.Checked(lib_id, r->Item, r->State);
  }
  return r->Item;
}

std::vector<library::Item> Service::Sweep(const core::Context& ctx,
                                          library::Library& lib) {
  std::vector<library::Item> items = Linked(ctx, lib);
  std::string id = lib.ID();
  for (auto& it : items) {
    if (ctx.Done()) break;
    it = Check(ctx, id, lib, core::Time{}, it);
  }
  return items;
}

void Service::WatchLibrary(const core::Context& ctx,
                           std::shared_ptr<Watcher> w) {
  LibWatch(*this, std::move(w), ctx).Run();
}

}  // namespace lumbra::linkwatch
