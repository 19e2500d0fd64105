// Open: the domain's build order, and Close.
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "core/format.h"
#include "core/id.h"
#include "core/log.h"
#include "diskguard/watch.h"
#include "domain/library.h"
#include "domain/sleep.h"
#include "engine/gate.h"
#include "ffmpeg/inspect.h"
#include "jobs/executor.h"
#include "jobs/sched.h"
#include "jobs/tasks.h"
#include "linkwatch/linkwatch.h"
#include "settings/store.h"
#include "store/sqlitestore/sqlitestore.h"
#include "thumbstrip/strip.h"

namespace lumbra::domain {

core::Result<std::unique_ptr<Library>> Open(std::string_view data_dir,
                                            std::string_view cache_dir,
                                            Options opts) {
  std::unique_ptr<Library> d(new Library(std::string(data_dir),
                                         std::string(cache_dir), std::move(opts)));
  if (auto opened = d->openAppDatabase(); !opened) return core::Fail(opened.error());  // 1
  d->makeBus();                // 2
  d->openSettings();           // 3
  d->watchHubSettings();       // 4
  d->openLicences();           // 5
  d->openScheduler();          // 6
  d->trackGpuJobs();           // 7
  d->holdWhileWorking();       // 8
  d->registerModelDownload();  // 9
  d->openLinkTools();          // 10
  d->openFormats();            // 11
  d->openFrameStrips();        // 12
  d->newLibraries();           // 13
  d->newDisk();                // 14
  return d;                    // 15
}

Library::Library(std::string data_dir, std::string cache_dir, Options opts)
    : CacheDir(std::move(cache_dir)),
      DataDir(std::move(data_dir)),
      opts_(std::move(opts)),
      pool_(std::make_unique<Pool>(2)) {
  if (opts_.Root.empty()) opts_.Root = DefaultLibraryRoot();
}

Library::~Library() {
  Close();
  // The services hold the bus, the settings and the app database: they go
  // first, in the reverse order of Open.
  Disk.reset();
  LinkWatch.reset();
  watch_tasks_.reset();
  Transcripts.reset();
  AI.reset();
  Thumbs.reset();
  Previews.reset();
  Prober.reset();
  Thumbnails.reset();
  FFmpeg.reset();
  Libraries.reset();
  own_sched_.reset();
  Settings.reset();
  Bus.reset();
  Store.reset();
}

core::Result<void> Library::openAppDatabase() {
  auto store = store::sqlitestore::Store::Open(core::Context::Background(), DataDir);
  if (!store) return core::Fail(store.error());
  Store = std::move(*store);
  return {};
}

void Library::makeBus() { Bus = std::make_unique<core::Bus>(); }

void Library::openSettings() {
  core::Bus* bus = Bus.get();
  auto opened = settings::Open(core::Context::Background(), &Store->Documents(),
                               [bus](const settings::Changed& c) { bus->Publish(c); });
  if (opened.error) {
    core::Log(core::kWarning, core::Sprintf("settings: %v", *opened.error));
  }
  Settings = std::move(opened.store);
}

void Library::openScheduler() {
  if (opts_.Sched != nullptr) {
    Sched = opts_.Sched;
    return;
  }
  jobs::Options o;
  o.Store = &Store->Jobs();
  core::Bus* bus = Bus.get();
  o.Publish = [bus](const jobs::Updated& u) { bus->Publish(u); };
  o.NewID = [] { return core::NewID(); };
  own_sched_ = jobs::New(std::move(o));
  Sched = own_sched_.get();
}

void Library::openFrameStrips() {
  thumbstrip::Config cfg;
  cfg.FFmpeg = [this] { return ffmpegPath(); };
  Thumbs = std::make_shared<thumbstrip::Service>(std::move(cfg));
}

void Library::newLibraries() {
  openManager();       // 13.1
  newMedia();          // 13.2
  newThumbnails();     // 13.3
  newLookMatch();      // 13.4
  newBackups();        // 13.5
  newImporter();       // 13.6
  newAI();             // 13.7
  newLinkWatch();      // 13.8
  newTools();          // 13.9
  watchFormats();      // 13.10
  newPlugins();        // 13.11
  subscribeWiring();   // 13.12
}

core::Result<void> Library::OpenLibraries() {
  return Libraries->Start(core::Context::Background());
}

void Library::Close() {
  if (closed_) return;
  closed_ = true;
  StopAutomation();
  // No look-alike check starts once the domain closes.
  closeLookMatch();
  closeLinkWatch();
  for (auto& unsubscribe : subscriptions_) unsubscribe();
  subscriptions_.clear();
  // No job may outlive the databases it writes; background work that
  // submits jobs sees the closed scheduler and stops.
  if (own_sched_) {
    if (auto closed = own_sched_->Close(); !closed) {
      core::Log(core::kWarning, core::Sprintf("library: %v", closed.error()));
    }
  }
  if (pool_) pool_->Close();
  if (Libraries) {
    if (auto closed = Libraries->Close(); !closed) {
      core::Log(core::kWarning, core::Sprintf("library: %v", closed.error()));
    }
  }
  if (Store) {
    if (auto closed = Store->Close(); !closed) {
      core::Log(core::kWarning, core::Sprintf("library: %v", closed.error()));
    }
  }
}

void Library::registerUnavailable(std::string_view kind) {
  const jobs::Error refusal = jobs::JobError(
      "unavailable", core::Sprintf("%s is not available in this build", kind));
  Sched->Register(kind, std::make_shared<jobs::ExecutorFunc>(
                            [refusal](const core::Context&, const jobs::Job&,
                                      const jobs::ProgressFunc&, const jobs::ChunkFunc&)
                                -> core::Result<std::string> {
                              return core::Fail(refusal.AsError());
                            }));
}

void Library::keep(core::Unsubscribe unsubscribe) {
  subscriptions_.push_back(std::move(unsubscribe));
}

std::string Library::ffmpegPath() const {
  std::string path = Settings ? Settings->Get().Media.FFmpeg : std::string();
  return path.empty() ? ffmpeg::Bundled() : path;
}

core::Time Library::now() const { return opts_.Now ? opts_.Now() : std::chrono::system_clock::now(); }

bool Library::sleep(const core::Context& ctx, jobs::Duration d) const {
  return Sleep(ctx, opts_.After, d);
}

}  // namespace lumbra::domain
