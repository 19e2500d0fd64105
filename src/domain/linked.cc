// The linked-file wiring: the watcher of the files that linked items point
// at, told of library and item changes, whose reports become work: a file
// that changed, moved or came back gets a new thumbnail and media facts, and
// the AI pipeline reads its item again.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "collect/watch.h"
#include "core/bus.h"
#include "domain/library.h"
#include "engine/clock.h"
#include "jobs/tasks.h"
#include "library/ingest/linked.h"
#include "library/model/events.h"
#include "linkwatch/linkwatch.h"

namespace lumbra::domain {
namespace {

// A timer of the domain's After function; Stop tells whether it had not
// fired yet.
class AfterTimer : public engine::Timer {
 public:
  AfterTimer(std::shared_ptr<std::atomic<bool>> done, std::function<void()> stop)
      : done_(std::move(done)), stop_(std::move(stop)) {}
  bool Stop() override {
    if (done_->exchange(true)) return false;
    if (stop_) stop_();
    return true;
  }

 private:
  std::shared_ptr<std::atomic<bool>> done_;
  std::function<void()> stop_;
};

// The watcher's clock over the domain's Now and After, so that its timers
// run on the clock the domain was given.
class AfterClock : public engine::Clock {
 public:
  AfterClock(std::function<core::Time()> now, jobs::AfterFunc after)
      : now_(std::move(now)), after_(std::move(after)) {}
  core::Time Now() override { return now_(); }
  std::shared_ptr<engine::Timer> After(engine::Duration d,
                                       std::function<void()> fn) override {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto stop = after_(std::chrono::duration_cast<jobs::Duration>(d),
                       [done, fn = std::move(fn)] {
                         if (!done->exchange(true)) fn();
                       });
    return std::make_shared<AfterTimer>(done, std::move(stop));
  }

 private:
  std::function<core::Time()> now_;
  jobs::AfterFunc after_;
};

}  // namespace

void Library::newLinkWatch() {
  watch_tasks_ = std::make_unique<jobs::Tasks>();
  linkwatch::Options o;
  o.Libraries = linkwatch::OfManager(Libraries);
  o.Watch = collect::DefaultWatch({.Pool = watch_tasks_.get()});
  o.Checked = [this](const std::string& library_id, const library::Item& item,
                     library::LinkState state) {
    if (state == library::LinkMissing) return;
    follow_->remake(library_id, item);
    if (state == library::LinkMoved || state == library::LinkBack) {
      reanalyse(library_id, item);
    }
  };
  if (opts_.After) {
    o.Clock = std::make_shared<AfterClock>([this] { return now(); }, opts_.After);
  }
  LinkWatch = std::make_unique<linkwatch::Service>(std::move(o));
  linkwatch::Service* watch = LinkWatch.get();
  keep(core::On<library::Changed>(
      Bus.get(), [watch](const library::Changed&) { watch->LibraryChanged(); }));
  keep(core::On<library::ContentChanged>(
      Bus.get(), [watch](const library::ContentChanged& ev) {
        if (ev.What != "items") return;
        std::optional<std::vector<std::string>> ids;
        if (!ev.IDs.empty()) ids = ev.IDs;
        watch->ItemsChanged(ev.Library, std::move(ids));
      }));
}

void Library::reanalyse(std::string_view library_id, const library::Item& item) {
  if (AI == nullptr || item.ThumbState == "pending") return;
  AI->ThumbReady(library_id, item.ID);
}

void Library::startLinkWatch(const core::Context& ctx) {
  if (LinkWatch) LinkWatch->Start(ctx);
}

void Library::closeLinkWatch() {
  if (LinkWatch) LinkWatch->Close();
  if (watch_tasks_) watch_tasks_->Wait();
}

}  // namespace lumbra::domain
