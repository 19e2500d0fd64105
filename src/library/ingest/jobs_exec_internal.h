// The library package's own helpers beside jobs_exec.h, for its files only.
#ifndef LUMBRA_LIBRARY_INGEST_JOBS_EXEC_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_JOBS_EXEC_INTERNAL_H_

#include "library/ingest/jobs_exec.h"

namespace lumbra::library {

// The result of an ingest job: {"item": id, "existing", "refreshed",
// "merged", "source", "movable"}, every key but "item" left out when false
// or empty. movable: the source may now be removed (moveSource was asked,
// the file did not change while it came in, and it was copied into the
// library: the item is managed, or for a paired file the storage asked).
core::Json ingestJobResult(const IngestResult& res, bool movable);

// Whether the item goes on reading the file at source where it lies: as a
// linked item's file or as a Live Photo's motion file kept by absolute path
// (the same path, or the same file under another name). Such a source is
// never offered for removal, whatever the ingest asked.
bool readsInPlace(const Item& item, std::string_view source);

// The job error of a failed ingest (the context still live): "disk_full"
// with the refusal's own text for lack of space, "library_closed" when the
// library closed meanwhile, else "ingest_failed" with the error's text,
// retryable only when the error is core::ErrBusy. err stays its cause.
core::Error ingestJobError(const core::Error& err);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_JOBS_EXEC_INTERNAL_H_
