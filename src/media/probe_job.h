// The job "library.probe": one item's file measured by the prober, its media
// record and measured size, duration and pages stored on the item, and its
// picture keywords turned into tags.
#ifndef LUMBRA_MEDIA_PROBE_JOB_H_
#define LUMBRA_MEDIA_PROBE_JOB_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "jobs/executor.h"
#include "jobs/records.h"
#include "library/ingest/jobs_exec.h"
#include "media/prober.h"

namespace lumbra::library {
class Library;
struct Item;
}  // namespace lumbra::library

namespace lumbra::media {

inline constexpr std::string_view kProbeKind = "library.probe";
// The job error of a sound or video with nothing to probe it; retryable.
inline constexpr std::string_view kCodeNoFFmpeg = "no_ffmpeg";
// The most tags an item's keywords give, and the longest keyword taken.
inline constexpr size_t kMaxKeywordTags = 30;
inline constexpr size_t kMaxKeywordRunes = 64;

// The parameters of "library.probe".
struct ProbeParams {
  std::string Library;  // "library": the library id
  std::string Item;     // "item": the item id

  bool operator==(const ProbeParams&) const = default;
};

// The decoder jobs::Params uses.
core::Result<void> ReadParams(const core::Json& obj, ProbeParams& out);

// What a probe job gives back.
struct ProbeJobResult {
  bool Gone = false;  // "gone": the item no longer exists
  std::string Error;  // "error": the recorded failure of the probe

  // {"gone": true, "error": ...}, each left out when false or empty.
  std::string JSON() const;
  bool operator==(const ProbeJobResult&) const = default;
};

// The probe job of an item: lane "media" for "video" and "audio", else
// "io"; priority 0; title "Read media info"; owner "library:<id>";
// idempotent; the scheduler's attempts; parameters {"library", "item"}.
jobs::Spec ProbeSpec(std::string_view library, std::string_view item,
                     std::string_view kind);

// Probes the item's file and stores what was found. A failed probe is
// stored as the record's "error" with the item's own size, duration and
// pages kept, and returned as Error; a vanished item gives Gone. Errors:
// the context's (nothing stored), the job error "no_ffmpeg" (retryable,
// nothing stored) when a sound or video has nothing to probe it, the
// store's, and the tagging's other than not-found.
core::Result<ProbeJobResult> ProbeItem(const core::Context& ctx,
                                       library::Library& lib,
                                       const Prober& prober,
                                       const library::Item& item);

// At most 30 tags from picture keywords, in order: trimmed, without empty
// ones, ones over 64 characters and ones equal, in any case, to one taken.
std::vector<std::string> KeywordTags(const std::vector<std::string>& keywords);

// The executor of "library.probe": decodes ProbeParams ("no item" without
// an item), finds the open library (else "library_closed"), reads the item
// ({"gone":true} when it was deleted), leaves a blocked linked item alone
// ({}), reports the stage "probing" and runs ProbeItem.
std::shared_ptr<jobs::Executor> ProbeExecutor(
    library::LibraryFinder find, std::shared_ptr<const Prober> prober);

}  // namespace lumbra::media

#endif  // LUMBRA_MEDIA_PROBE_JOB_H_
