#include "library/ingest/followup.h"
#include "library/ingest/followup_internal.h"

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "jobs/params.h"
#include "library/model/events.h"
#include "library/ingest/jobspec.h"

namespace lumbra::library {

std::optional<IngestedItem> ingestedItem(const jobs::Job& job) {
  if (job.Kind != kIngestKind || job.State != jobs::kSucceeded)
    return std::nullopt;
  auto [params, bad] = jobs::Params<IngestParams>(job);
  if (bad || params.Library.empty()) return std::nullopt;
  auto result = core::ParseJSON(job.Result);
  if (!result || !result->is_object()) return std::nullopt;
  auto flag = [&](std::string_view key) {
    const core::Json* v = core::FindKey(*result, key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
  };
  const core::Json* id = core::FindKey(*result, "item");
  if (id == nullptr || !id->is_string() || id->get<std::string>().empty())
    return std::nullopt;
  const bool existing = flag("existing");
  const bool refreshed = flag("refreshed");
  if (existing && !refreshed) return std::nullopt;
  return IngestedItem{params.Library, id->get<std::string>(), refreshed};
}

core::Unsubscribe WatchFollowUps(core::Bus* bus,
                                 std::shared_ptr<FollowUps> follow) {
  if (bus == nullptr || follow == nullptr) return [] {};
  auto jobs_off =
      core::On<jobs::Updated>(bus, [follow](const jobs::Updated& ev) {
        if (auto done = ingestedItem(ev.Job)) {
          if (done->Refreshed) {
            follow->remakeItem(done->Library, done->Item);
            return;
          }
          follow->queueThumb(done->Library, done->Item);
          follow->queueMedia(done->Library, done->Item);
        }
      });
  auto shown_off = core::On<Changed>(bus, [follow](const Changed& ev) {
    if (ev.View <= 0 || ev.Current.ID.empty()) return;
    follow->queuePendingThumbs(ev.Current.ID);
    follow->queuePendingProbes(ev.Current.ID);
  });
  return [jobs_off, shown_off] {
    jobs_off();
    shown_off();
  };
}

}  // namespace lumbra::library
