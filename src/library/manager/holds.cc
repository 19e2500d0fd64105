// Holds, job holds, parking and keeping: when a library that no window shows
// any more stays open, and when it really closes.
//
// A library leaving a view goes, in this order of precedence, to the keeper
// view when it is the library to keep; to a new parked view when it has
// holders and the group is not quitting; and is closed otherwise. A parked
// library is closed when its last hold ends, unless it is the library to
// keep, which then moves to the keeper view.
#include <atomic>
#include <memory>
#include <utility>

#include "core/format.h"
#include "jobs/records.h"
#include "library/manager/group_internal.h"
#include "library/manager/manager.h"
#include "settings/store.h"

namespace lumbra::library {

// ---- Holds ----

std::function<void()> Manager::Hold(std::string_view id_in) {
  if (id_in.empty()) return [] {};
  std::string id(id_in);
  {
    std::lock_guard lock(g_->mu);
    ++g_->holds[id];
  }
  std::weak_ptr<Group> wg = g_;
  auto done = std::make_shared<std::atomic<bool>>(false);
  return [wg, id, done] {
    if (done->exchange(true)) return;
    if (auto g = wg.lock()) Group::release(g, id);
  };
}

void Group::release(const std::shared_ptr<Group>& g, const std::string& id) {
  {
    std::lock_guard lock(g->mu);
    auto it = g->holds.find(id);
    if (it != g->holds.end() && --it->second > 0) return;
    if (it != g->holds.end()) g->holds.erase(it);
  }
  for (const auto& v : g->list()) {
    if (!v->parked_) continue;
    LibraryPtr lib = v->own();
    if (lib != nullptr && lib->ID() == id) v->unpark(false);
  }
}

void Manager::HoldJob(std::string_view library, std::string_view job,
                      const std::function<bool()>& ended) {
  core::Bus* bus = o().Bus;
  if (library.empty() || job.empty() || bus == nullptr) return;
  std::function<void()> release = Hold(library);
  std::string job_id(job);
  std::function<void()> replaced;
  {
    std::lock_guard lock(g_->mu);
    auto& slot = g_->jobHolds[job_id];
    replaced = std::exchange(slot, std::move(release));
  }
  // Every caller passes here only once the subscription exists: a caller
  // that went on while another was still subscribing could miss the end of
  // its job and hold the library for ever.
  std::call_once(g_->jobsOnce, [&] {
    std::weak_ptr<Group> wg = g_;
    core::Unsubscribe off =
        core::On<jobs::Updated>(bus, [wg](const jobs::Updated& ev) {
          if (!jobs::Terminal(ev.Job.State)) return;
          if (auto g = wg.lock()) g->jobEnded(ev.Job.ID);
        });
    std::lock_guard lock(g_->mu);
    g_->jobsOn = true;
    g_->jobsOff = std::move(off);
  });
  // A job that ended before its hold was stored would hold the library for
  // ever: its end has already been published.
  if (ended && ended()) g_->jobEnded(job_id);
  // One job holds a library at most once.
  if (replaced) replaced();
}

void Group::jobEnded(const std::string& job) {
  std::function<void()> release;
  {
    std::lock_guard lock(mu);
    auto it = jobHolds.find(job);
    if (it == jobHolds.end()) return;
    release = std::move(it->second);
    jobHolds.erase(it);
  }
  if (release) release();
}

int Manager::Held(std::string_view id) const {
  std::lock_guard lock(g_->mu);
  auto it = g_->holds.find(id);
  return it == g_->holds.end() ? 0 : it->second;
}

// ---- Parking ----

core::Result<void> Manager::closeOrPark(LibraryPtr lib) {
  std::string id = lib->ID();
  {
    std::lock_guard lock(g_->mu);
    auto it = g_->holds.find(id);
    if (!g_->quitting && it != g_->holds.end() && it->second > 0) {
      ManagerPtr v = g_->addLocked(true, true);
      v->cur_ = std::move(lib);  // not yet seen by any other thread
      return {};
    }
  }
  return lib->Close();
}

LibraryPtr Manager::takeParked() {
  LibraryPtr lib;
  {
    std::lock_guard lock(mu_);
    lib = std::move(cur_);
    cur_.reset();
  }
  std::lock_guard lock(g_->mu);
  std::erase_if(g_->views,
                [this](const ManagerPtr& v) { return v.get() == this; });
  return lib;
}

void Manager::unpark(bool force) {
  ManagerPtr self = shared_from_this();  // the group lets go of this view
  LibraryPtr lib = takeParked();
  if (lib == nullptr) return;
  std::string id = lib->ID();
  bool keep = false;
  {
    std::lock_guard lock(g_->mu);
    keep = !force && !g_->quitting && !g_->keep.empty() && g_->keep == id;
  }
  if (keep) {
    g_->keeper(true)->setOwn(std::move(lib));
  } else if (force) {
    (void)lib->Close();
  } else {
    // A hold taken since the last one ended parks it again rather than
    // closing it under its new holder.
    (void)closeOrPark(std::move(lib));
  }
}

// ---- Keeping ----

ManagerPtr Group::keeper(bool make) {
  std::lock_guard lock(mu);
  if (kept != nullptr || !make) return kept;
  kept = addLocked(true, false);
  return kept;
}

void Manager::setOwn(LibraryPtr lib) {
  LibraryPtr prev;
  {
    std::lock_guard lock(mu_);
    prev = std::exchange(cur_, lib);
  }
  if (prev != nullptr && prev != lib) (void)closeOrPark(std::move(prev));
  changed(ownInfo());
}

bool Manager::letGo(LibraryPtr lib) {
  std::string id = lib->ID();
  {
    std::lock_guard lock(g_->mu);
    if (g_->quitting || g_->keep.empty() || g_->keep != id) return false;
  }
  g_->keeper(true)->setOwn(std::move(lib));
  return true;
}

LibraryPtr Manager::takeKept(const std::string& folder) {
  ManagerPtr k = g_->keeper(false);
  if (k == nullptr) return nullptr;
  LibraryPtr lib;
  {
    std::lock_guard lock(k->mu_);
    if (k->cur_ != nullptr && k->cur_->Dir() == folder) {
      lib = std::move(k->cur_);
      k->cur_.reset();
    }
  }
  if (lib != nullptr) k->changed(Info{});
  return lib;
}

LibraryPtr Manager::takeHidden(const std::string& folder) {
  if (LibraryPtr lib = takeKept(folder)) return lib;
  for (const auto& v : g_->list()) {
    if (!v->parked_) continue;
    LibraryPtr lib = v->own();
    if (lib == nullptr || lib->Dir() != folder) continue;
    if (LibraryPtr taken = v->takeParked()) return taken;
  }
  return nullptr;
}

core::Result<void> Manager::Keep(const core::Context& ctx,
                                 std::string_view id_in) {
  std::string id(id_in);
  {
    std::lock_guard lock(g_->mu);
    // While quitting nothing is kept: a library opened for the keeper now
    // would stay open after every view has been closed.
    if (g_->quitting) return {};
    g_->keep = id;
  }
  ManagerPtr k = g_->keeper(!id.empty());
  if (k == nullptr) return {};
  if (id.empty()) return k->Close();

  // Nothing is kept after a failure, and Kept no longer names the library.
  auto refuse = [&](core::Error err) -> core::Result<void> {
    {
      std::lock_guard lock(g_->mu);
      if (g_->keep == id) g_->keep.clear();
    }
    (void)k->Close();
    return core::Fail(std::move(err));
  };
  ManagerPtr h = HolderOf(id);
  if (h == nullptr) {
    std::string folder;
    settings::Settings s = o().Settings->Get();
    for (const auto& r : s.Library.Recent) {
      if (r.ID == id) folder = r.Path;  // the last entry with the id
    }
    if (folder.empty()) {
      return refuse(core::Errorf("library %s: %w", id, core::ErrNotFound));
    }
    auto opened = library::Open(ctx, folder, openOptions());
    if (!opened) return refuse(opened.error());
    LibraryPtr lib = std::move(*opened);
    if (lib->ID() != id) {
      (void)lib->Close();
      return refuse(core::Errorf("library %s: %w", id, core::ErrNotFound));
    }
    bool still = false;
    {
      std::lock_guard lock(g_->mu);
      still = !g_->quitting && g_->keep == id;
    }
    if (!still || HolderOf(id) != nullptr) return lib->Close();
    k->setOwn(std::move(lib));
    return {};
  }
  if (h->parked_) {
    if (LibraryPtr lib = h->takeParked()) k->setOwn(std::move(lib));
    return {};
  }
  // A window shows it: nothing needs keeping until the window lets it go.
  if (h != k) return k->Close();
  return {};
}

std::string Manager::Kept() const {
  std::lock_guard lock(g_->mu);
  return g_->keep;
}

bool Manager::KeptAside(std::string_view id) const {
  ManagerPtr h = HolderOf(id);
  return h != nullptr && h->hidden_;
}

}  // namespace lumbra::library
