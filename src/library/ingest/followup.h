// The work that follows an ingest or the showing of a library: thumbnails
// and media probes. The store decides when it is due; the library domain
// decides how it is queued (jobs, batching, priorities) by implementing
// FollowUps.
#ifndef LUMBRA_LIBRARY_INGEST_FOLLOWUP_H_
#define LUMBRA_LIBRARY_INGEST_FOLLOWUP_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/bus.h"
#include "jobs/records.h"

namespace lumbra::library {

class FollowUps {
 public:
  virtual ~FollowUps() = default;
  // Queues the thumbnail of one item of the library.
  virtual void queueThumb(std::string_view library, std::string_view item) = 0;
  // Queues the media probe of one item of the library.
  virtual void queueMedia(std::string_view library, std::string_view item) = 0;
  // Queues thumbnails for the items PendingThumbs lists.
  virtual void queuePendingThumbs(std::string_view library) = 0;
  // Queues probes for the items PendingProbes lists.
  virtual void queuePendingProbes(std::string_view library) = 0;
  // Makes the thumbnail and the probe of an item again after an ingest
  // refreshed its file: the item is read from its library (when open) and
  // both are queued anew, whatever was queued for it before.
  virtual void remakeItem(std::string_view library, std::string_view item) = 0;
};

// The library and item of a succeeded "library.ingest" job whose result is
// a new item (not "existing") or a refreshed one (Refreshed); nothing for
// any other job, state or result.
struct IngestedItem {
  std::string Library;
  std::string Item;
  bool Refreshed = false;

  bool operator==(const IngestedItem&) const = default;
};

// Calls the follow-ups from the bus: for each "job.updated" of an ingest
// that ingestedItem accepts, queueThumb and queueMedia of a new item and
// remakeItem of a refreshed one; for each
// "library.changed" of a view above 0 showing a library, queuePendingThumbs
// and queuePendingProbes of it. The follow-ups run on the publisher's
// thread and must not block. The returned function ends both
// subscriptions.
core::Unsubscribe WatchFollowUps(core::Bus* bus,
                                 std::shared_ptr<FollowUps> follow);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_FOLLOWUP_H_
