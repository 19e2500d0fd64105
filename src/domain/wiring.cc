// The library manager's wiring: the manager and its ingest, the import of
// another program's library, the subscribers of finished jobs and opened
// libraries, and the maintenance of libraries.
#include <utility>

#include "core/context.h"
#include "core/format.h"
#include "core/log.h"
#include "domain/library.h"
#include "domain/maintain.h"
#include "i18n/i18n.h"
#include "jobs/sched.h"
#include "jobs/scheduler.h"
#include "library/manager/executors.h"
#include "library/upkeep/compact.h"
#include "settings/store.h"

namespace lumbra::domain {

void Library::openManager() {
  library::ManagerOptions o;
  o.Root = opts_.Root;  // DefaultLibraryRoot when none was given
  o.DefaultName = [] { return std::string(i18n::T("My Library")); };
  o.Settings = Settings.get();
  o.Bus = Bus.get();
  o.AppVersion = opts_.AppVersion;
  o.Reveal = opts_.Reveal;
  if (opts_.Now) o.Now = opts_.Now;
  // Live Photo halves are paired by a built-in tool of the tools host,
  // which this build does not have.
  o.LivePairing = [] { return false; };
  Libraries = library::NewManager(std::move(o));
  Sched->Register("library.ingest", library::IngestExecutor(Libraries));
  follow_ = std::make_unique<FollowJobs>(FollowDeps{
      .Libraries = Libraries,
      .Sched = Sched,
      .Later = [pool = pool_.get()](std::function<void()> fn) {
        pool->Go(std::move(fn));
      }});
}

std::string Library::CollectInto() const {
  if (Settings == nullptr || Libraries == nullptr) return "";
  std::string id = Settings->Get().Collect.Shelf.Library;
  if (id.empty() || Libraries->Library(id) == nullptr) return "";
  return id;
}

void Library::QueueImported(std::string_view library_id,
                            std::vector<std::string> item_ids) {
  pool_->Go([f = follow_.get(), library_id = std::string(library_id),
               item_ids = std::move(item_ids)] {
    for (const auto& id : item_ids) {
      f->queueThumb(library_id, id);
      f->queueMedia(library_id, id);
    }
  });
}

core::Result<void> Library::RedoThumbs(const std::vector<std::string>& ids) {
  return follow_->RedoThumbs(ids);
}

void Library::newImporter() { registerUnavailable("import.eagle"); }

void Library::subscribeWiring() { keep(follow_->Subscribe(Bus.get())); }

void Library::maintainLibraries(const core::Context& ctx) {
  Upkeep u;
  u.Maintain = [this](const core::Context& c) { return Libraries->Maintain(c); };
  u.Sweep = [this](const core::Context&) { sweepCaches(); };
  u.Idle = [this] { return Sched->Idle(); };
  u.Opened = [this] {
    std::vector<std::string> ids;
    for (const auto& lib : Libraries->Opened()) ids.push_back(lib->ID());
    return ids;
  };
  u.Compact = [this](const core::Context& c,
                     std::string_view id) -> core::Result<int64_t> {
    auto lib = Libraries->Library(id);
    if (lib == nullptr) return int64_t{0};  // closed meanwhile
    return library::Compact(*lib, c, false);
  };
  if (auto* offers = dynamic_cast<jobs::Sched*>(Sched)) {
    u.Prune = [offers](const core::Context& c, core::Time before) {
      return offers->Prune(c, before);
    };
  }
  u.Now = [this] { return now(); };
  u.After = opts_.After;
  u.Log = [](std::string_view line) { core::Log(core::kWarning, line); };
  MaintainLoop(ctx, u);
}

}  // namespace lumbra::domain
