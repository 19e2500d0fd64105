// The executors of the library store's jobs: "library.ingest" brings one
// file into an open library, "library.thumb" makes and records one item's
// thumbnail. The library domain registers both with the scheduler.
#ifndef LUMBRA_LIBRARY_INGEST_JOBS_EXEC_H_
#define LUMBRA_LIBRARY_INGEST_JOBS_EXEC_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "jobs/executor.h"
#include "library/ingest/ingest.h"
#include "library/library.h"
#include "library/ingest/thumbnailer.h"

namespace lumbra::library {

// The open library with that id, or null.
using LibraryFinder = std::function<LibraryPtr(std::string_view id)>;

// The job error codes of the executors.
inline constexpr std::string_view kCodeLibraryClosed = "library_closed";
inline constexpr std::string_view kCodeDiskFull = "disk_full";
inline constexpr std::string_view kCodeIngestFailed = "ingest_failed";
inline constexpr std::string_view kCodeNoThumbnailer = "no_thumbnailer";

// The executor of "library.ingest": decodes IngestParams ("no path" without
// a path), finds the open library (else the job error "library_closed"),
// reports the stage "importing" and calls Ingest. A failure is the job error
// "disk_full" for lack of space, else "ingest_failed", retryable only when it
// is core::ErrBusy (a file that changed while it came in); a cancelled job
// gives its context's error.
std::shared_ptr<jobs::Executor> IngestExecutor(LibraryFinder find);

// Makes the look-alike print of an image item once its thumbnail is ready.
using LookPrintFunc = std::function<core::Result<void>(
    Library& lib, const core::Context& ctx, std::string_view id)>;

// The executor of "library.thumb": decodes ThumbParams ("no item" without an
// item), finds the open library (else "library_closed", also when it closes
// while the job reads or records the item); without a
// thumbnail maker the job fails with "no_thumbnailer" and the item stays
// pending. A deleted item gives {"gone": true}; a linked file the library may
// not read, without a cover, {"blocked": true}. Otherwise the thumbnail is
// made at the item's thumbnail base from its file, or from its cover (then a
// second one of its own file at OwnThumbBase), recorded with SetThumb ("failed"
// when the maker failed) and the result is {"state", "error"}. A ready image
// thumbnail is followed by its look-alike print (look, when given), whose
// failure is only logged.
std::shared_ptr<jobs::Executor> ThumbExecutor(
    LibraryFinder find, std::shared_ptr<Thumbnailer> maker,
    LookPrintFunc look = {});

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_JOBS_EXEC_H_
