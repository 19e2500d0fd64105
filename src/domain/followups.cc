#include "domain/followups.h"

#include <utility>

#include "core/context.h"
#include "core/format.h"
#include "core/log.h"
#include "i18n/i18n.h"
#include "jobs/errors.h"
#include "jobs/params.h"
#include "library/catalogue/fields.h"
#include "library/catalogue/item_rows.h"
#include "library/catalogue/probe.h"
#include "library/ingest/followup.h"
#include "library/ingest/jobspec.h"
#include "media/probe_job.h"
#include "preview/service.h"

namespace lumbra::domain {

namespace {

const core::Context kBackground = core::Context::Background();

bool Ended(std::string_view state) {
  return state == jobs::kSucceeded || state == jobs::kFailed ||
         state == jobs::kCancelled;
}

// The library's follow-ups as the bus calls them: the thumbnail is queued
// on the publisher's thread (it only submits a job); whatever reads a
// library goes to the pool.
class BusFollowUps final : public library::FollowUps {
 public:
  BusFollowUps(FollowJobs* jobs,
               std::function<void(std::function<void()>)> later)
      : jobs_(jobs), later_(std::move(later)) {}

  void queueThumb(std::string_view library, std::string_view item) override {
    jobs_->queueThumb(library, item);
  }
  void queueMedia(std::string_view library, std::string_view item) override {
    later([library = std::string(library), item = std::string(item)](
              FollowJobs* f) { f->queueMedia(library, item); });
  }
  void queuePendingThumbs(std::string_view library) override {
    later([library = std::string(library)](FollowJobs* f) {
      f->queuePendingThumbs(library);
    });
  }
  void queuePendingProbes(std::string_view library) override {
    later([library = std::string(library)](FollowJobs* f) {
      f->queuePendingProbes(library);
    });
  }
  void remakeItem(std::string_view library, std::string_view item) override {
    later([library = std::string(library), item = std::string(item)](
              FollowJobs* f) { f->remakeItem(library, item); });
  }

 private:
  template <typename F>
  void later(F fn) {
    later_([f = jobs_, fn = std::move(fn)] { fn(f); });
  }

  FollowJobs* jobs_;
  std::function<void(std::function<void()>)> later_;
};

}  // namespace

std::string ItemKey(std::string_view library, std::string_view item) {
  std::string key;
  key.reserve(library.size() + 1 + item.size());
  key.append(library).append("/").append(item);
  return key;
}

bool KeySet::Take(const std::string& key) {
  std::lock_guard lock(mu_);
  return keys_.insert(key).second;
}

void KeySet::Drop(const std::string& key) {
  std::lock_guard lock(mu_);
  keys_.erase(key);
}

bool KeySet::Has(const std::string& key) const {
  std::lock_guard lock(mu_);
  return keys_.contains(key);
}

FollowJobs::FollowJobs(FollowDeps deps)
    : d_(std::move(deps)), manager_(std::exchange(d_.Libraries, nullptr)) {}

library::LibraryPtr FollowJobs::open(std::string_view library) const {
  auto manager = manager_.lock();
  if (manager == nullptr) return nullptr;
  return manager->Library(library);
}

void FollowJobs::log(std::string_view line) const {
  if (d_.Log) {
    d_.Log(line);
  } else {
    core::Log(core::kWarning, line);
  }
}

void FollowJobs::queueThumb(std::string_view library, std::string_view item) {
  const std::string key = ItemKey(library, item);
  if (!thumbs_.Take(key)) return;
  jobs::Spec spec = library::ThumbSpec(library, item);
  spec.Title = i18n::T("Thumbnail");
  if (auto id = d_.Sched->Submit(kBackground, spec); !id) {
    if (!closing(id.error())) {
      log(core::Sprintf("library: thumbnail of %s: %v", item, id.error()));
    }
    thumbs_.Drop(key);
  }
}

void FollowJobs::queueMedia(std::string_view library, std::string_view item) {
  const std::string key = ItemKey(library, item);
  if (!probes_.Take(key)) return;
  auto lib = open(library);
  if (lib == nullptr) {
    probes_.Drop(key);
    return;
  }
  auto found = library::ItemByID(*lib, kBackground, item);
  if (!found) {
    probes_.Drop(key);
    return;
  }
  jobs::Spec probe = media::ProbeSpec(library, item, found->Kind);
  probe.Title = i18n::T("Read media info");
  auto probe_id = d_.Sched->Submit(kBackground, probe);
  if (!probe_id) {
    if (!closing(probe_id.error())) {
      log(core::Sprintf("library: probe of %s: %v", item, probe_id.error()));
    }
    probes_.Drop(key);
    return;
  }
  if (found->Kind != "video") return;
  jobs::Spec strip = preview::StripSpec(library, item, {*probe_id});
  strip.Title = i18n::T("Hover strip");
  if (auto id = d_.Sched->Submit(kBackground, strip); !id) {
    log(core::Sprintf("library: strip of %s: %v", item, id.error()));
  }
}

void FollowJobs::queuePendingThumbs(std::string_view library) {
  auto lib = open(library);
  if (lib == nullptr) return;
  auto items = library::PendingThumbs(*lib, kBackground, 0);
  if (!items) {
    log(core::Sprintf("library: %v", items.error()));
    return;
  }
  for (const auto& item : *items) {
    if (closed_) return;
    queueThumb(library, item.ID);
  }
}

void FollowJobs::queuePendingProbes(std::string_view library) {
  auto lib = open(library);
  if (lib == nullptr) return;
  auto items = library::PendingProbes(*lib, kBackground, 0);
  if (!items) {
    log(core::Sprintf("library: %v", items.error()));
    return;
  }
  for (const auto& item : *items) {
    if (closed_) return;
    queueMedia(library, item.ID);
  }
}

bool FollowJobs::closing(const core::Error& err) {
  if (!core::Is(err, jobs::ErrClosed)) return false;
  closed_ = true;
  return true;
}

void FollowJobs::remakeItem(std::string_view library, std::string_view item) {
  auto lib = open(library);
  if (lib == nullptr) return;
  auto found = library::ItemByID(*lib, kBackground, item);
  if (!found) return;
  remake(library, *found);
}

void FollowJobs::remake(std::string_view library, const library::Item& item) {
  if (item.ThumbState != "pending") return;
  const std::string key = ItemKey(library, item.ID);
  thumbs_.Drop(key);
  probes_.Drop(key);
  queueThumb(library, item.ID);
  d_.Later([this, library = std::string(library), id = item.ID] {
    queueMedia(library, id);
  });
}

void FollowJobs::forgetFinished(const jobs::Updated& update) {
  const jobs::Job& job = update.Job;
  if (!Ended(job.State)) return;
  const bool thumb = job.Kind == library::kThumbKind;
  if (!thumb && job.Kind != media::kProbeKind) return;
  auto [params, bad] = jobs::Params<library::ThumbParams>(job);
  if (bad || params.Item.empty()) return;
  (thumb ? thumbs_ : probes_).Drop(ItemKey(params.Library, params.Item));
}

core::Result<void> FollowJobs::RedoThumbs(const std::vector<std::string>& ids) {
  auto manager = manager_.lock();
  auto lib = manager != nullptr ? manager->Current() : nullptr;
  if (lib == nullptr) return {};
  if (auto marked = library::ThumbsPending(*lib, kBackground, ids); !marked) {
    return marked;
  }
  const std::string library = lib->ID();
  for (const auto& id : ids) {
    thumbs_.Drop(ItemKey(library, id));
    queueThumb(library, id);
  }
  log(core::Sprintf("library: %d thumbnails to make again", ids.size()));
  return {};
}

core::Unsubscribe FollowJobs::Subscribe(core::Bus* bus) {
  auto finished = core::On<jobs::Updated>(
      bus, [this](const jobs::Updated& ev) { forgetFinished(ev); });
  auto follow = library::WatchFollowUps(
      bus, std::make_shared<BusFollowUps>(this, d_.Later));
  return [finished, follow] {
    finished();
    follow();
  };
}

}  // namespace lumbra::domain
