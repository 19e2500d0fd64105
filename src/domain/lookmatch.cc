// Look-alike matching: keeps each library's look-alike comparison current.
// A few seconds after a library's items change or a thumbnail is made, and
// when a window shows a library, one "library.lookmatch" job is submitted
// for it when some picture still needs a print or a comparison; a run that
// stopped with work left brings the next one.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/bus.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "domain/library.h"
#include "i18n/i18n.h"
#include "jobs/filter.h"
#include "jobs/params.h"
#include "jobs/scheduler.h"
#include "library/ingest/jobspec.h"
#include "library/manager/executors.h"
#include "library/model/events.h"
#include "library/read.h"
#include "library/upkeep/dupscan.h"
#include "library/upkeep/lookalike_job.h"

namespace lumbra::domain {

// The matching's switch and its pending timers, one per library. Held by
// the timers' callbacks too, so that one firing while the domain closes
// finds the state closed instead of a freed domain.
struct Library::LookTimers {
  struct Pending {
    std::function<void()> stop;
    uint64_t generation = 0;
  };
  std::mutex mu;  // guards every field
  bool on = false;
  bool closed = false;
  uint64_t next = 0;
  std::map<std::string, Pending, std::less<>> timers;

  // Stops every timer; nothing fires afterwards.
  void Close() {
    std::map<std::string, Pending, std::less<>> left;
    {
      std::lock_guard lock(mu);
      closed = true;
      left.swap(timers);
    }
    for (auto& [id, p] : left) {
      if (p.stop) p.stop();
    }
  }
};

namespace {

// Whether the result of a finished comparison says it stopped with work left.
bool WantsMore(const jobs::Job& job) {
  auto parsed = core::ParseJSON(job.Result);
  if (!parsed || !parsed->is_object()) return false;
  const core::Json* more = core::FindKey(*parsed, "More");
  return more != nullptr && more->is_boolean() && more->get<bool>();
}

}  // namespace

void Library::newLookMatch() {
  Sched->Register(library::kLookMatchKind,
                  library::LookMatchExecutor(library::FinderOf(Libraries)));
  look_ = std::make_shared<LookTimers>();
  keep(core::On<jobs::Updated>(Bus.get(), [this](const jobs::Updated& u) {
    const jobs::Job& job = u.Job;
    if (job.State != jobs::kSucceeded || !u.Chunk.empty()) return;
    if (job.Kind == library::kThumbKind) {
      auto [params, bad] = jobs::Params<library::ThumbParams>(job);
      if (!bad && !params.Library.empty()) lookMatchSoon(params.Library);
    } else if (job.Kind == library::kLookMatchKind) {
      auto [params, bad] = jobs::Params<library::DupScanParams>(job);
      if (!bad && !params.Library.empty() && WantsMore(job)) {
        lookMatchSoon(params.Library);
      }
    }
  }));
  keep(core::On<library::ContentChanged>(
      Bus.get(), [this](const library::ContentChanged& ev) {
        if (ev.What == "items") lookMatchSoon(ev.Library);
      }));
  keep(core::On<library::Changed>(Bus.get(), [this](const library::Changed& ev) {
    if (ev.Current.ID.empty() || ev.View <= 0) return;
    pool_->Go([this, id = ev.Current.ID] { lookMatchIfPending(id); });
  }));
}

void Library::closeLookMatch() {
  if (look_) look_->Close();
}

void Library::StartLookMatch() {
  {
    std::lock_guard lock(look_->mu);
    if (look_->closed) return;
    look_->on = true;
  }
  if (auto current = Libraries->Current(); current != nullptr) {
    pool_->Go([this, id = current->ID()] { lookMatchIfPending(id); });
  }
}

void Library::startLookMatch(const core::Context&) { StartLookMatch(); }

void Library::lookMatchSoon(std::string_view library_id) {
  std::function<void()> old_stop;
  {
    std::lock_guard lock(look_->mu);
    if (!look_->on || look_->closed) return;
    auto it = look_->timers.find(library_id);
    if (it != look_->timers.end()) old_stop = std::move(it->second.stop);
    const uint64_t generation = ++look_->next;
    std::weak_ptr<LookTimers> weak = look_;
    auto fire = [this, weak, generation, id = std::string(library_id)] {
      auto look = weak.lock();
      if (look == nullptr) return;
      std::lock_guard lock(look->mu);
      auto it = look->timers.find(id);
      // A later change replaced this timer, or the domain is closing.
      if (look->closed || it == look->timers.end() ||
          it->second.generation != generation) {
        return;
      }
      look->timers.erase(it);
      // The pool outlives the state's closing, which happens under this lock.
      pool_->Go([this, id] { lookMatchIfPending(id); });
    };
    auto& pending = look_->timers[std::string(library_id)];
    pending.generation = generation;
    pending.stop = timer()(kLookMatchDelay, std::move(fire));
  }
  if (old_stop) old_stop();
}

void Library::lookMatchIfPending(std::string_view library_id) {
  {
    std::lock_guard lock(look_->mu);
    if (!look_->on || look_->closed) return;
  }
  auto lib = Libraries->Library(library_id);
  if (lib == nullptr) return;
  const core::Context bg = library::Background(core::Context::Background());
  auto pending = library::LookAlikesPending(*lib, bg);
  if (!pending || !*pending) return;
  jobs::Spec spec = library::LookMatchSpec(library_id);
  jobs::Filter queued;
  queued.States = std::vector<jobs::State>{std::string(jobs::kQueued)};
  queued.Owner = spec.Owner;
  queued.Kind = std::string(library::kLookMatchKind);
  if (auto list = Sched->List(bg, queued); list && !list->empty()) return;
  spec.Title = std::string(i18n::T("Compare pictures"));
  if (auto submitted = Sched->Submit(bg, spec); !submitted) {
    core::Log(core::kWarning, core::Sprintf("library: look-alikes of %s: %v",
                                            library_id, submitted.error()));
  }
}

}  // namespace lumbra::domain
