// Ingest: one file on disk becomes an item of a library. The file is
// checked and looked up by content; a new one is cloned or copied into its
// own item folder and hashed in the same read (managed), or hashed and left
// where it is (linked), and its row, folders, tags and keyword row are
// written in one transaction through the write funnel, which writes its
// item.json and announces it.
//
// An ingest ends in one of three states: a new item, an existing item
// (returned unchanged or merged into), or nothing at all: a failure removes
// the item folder it made and the transaction leaves no row, membership or
// tag behind. The folder is recorded in the library database before it is
// made, so that after a kill the next open removes it when no row came of it.
#ifndef LUMBRA_LIBRARY_INGEST_INGEST_H_
#define LUMBRA_LIBRARY_INGEST_INGEST_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/disk_ops.h"
#include "library/model/item.h"
#include "library/ingest/merge.h"
#include "library/model/meta.h"
#include "library/model/stamp.h"

namespace lumbra::library {

class Library;

// How a file comes in. The same record is the options of an ingest job,
// whose parameters carry each field under the JSON key named beside it, left
// out when empty (jobspec.h).
struct IngestOptions {
  // "storage": 'managed' or 'linked'; empty: the library's default storage.
  library::Storage Storage;
  // "name": the item's name; empty: the file name without its extension.
  std::string Name;
  // "sourceURL": stored as given (callers clean it).
  std::string SourceURL;
  std::string SourceApp;             // "sourceApp"
  std::string Note;                  // "note": cut to 65,536 bytes
  std::vector<std::string> Folders;  // "folders": ids the new item goes into
  std::vector<std::string> Tags;     // "tags": names the new item gets
  std::string TagSource;             // "tagSource": their source; empty: user
  // "allowDuplicate": a new item even when the content is there.
  bool AllowDuplicate = false;
  bool NoPair = false;  // "noPair": do not pair Live Photo halves
  // "merge": merge into an item with the same content.
  bool Merge = false;
  bool MergeForAgent = false;  // "mergeForAgent": on an agent's behalf
  // "noFollow": do not follow a symbolic link at the path, and guard the hash
  // and the copy against the file changing meanwhile.
  bool NoFollow = false;

  // For the ingest job alone; Ingest does not read them.
  std::string Origin;  // "origin": for readers of the job
  // "moveSource": the job's result may offer the source for removal.
  bool MoveSource = false;
  bool Quiet = false;  // "quiet": for readers of the job

  bool operator==(const IngestOptions&) const = default;
};

// What an ingest gives back.
struct IngestResult {
  library::Item Item;      // the new item, the existing one or the still
  bool Existing = false;   // the content (linked: the path) was there already
  bool Refreshed = false;  // an existing linked item was read again
  bool Paired = false;     // the file became one half of a Live Photo
  std::optional<MergeReport> Merged;  // what a merge changed
  // The source's stamp, set by a no-follow ingest when the path still names
  // the very file that came in (the caller may then move it away).
  std::optional<FileStamp> Source;
};

// Brings the file at path into the library. Errors: the system's when the
// path cannot be made absolute or examined; "ingest %s: not a regular file:
// %w" (core::ErrInvalidRequest) for a folder, link (with NoFollow), pipe,
// socket or device; "ingest: storage %q: %w" (core::ErrInvalidRequest);
// hashing failures as they come; "ingest %s: %w" around copy failures
// (errFileChanged when the file changed while it was copied, the free-space
// guard's low-space error among them); "ingest %s: a linked file needs a
// path in UTF-8: %w" (core::ErrInvalidRequest); the transaction's failure
// labelled "ingest <base name>". A failure after the item was written (its
// sidecars or tags.json, automatic tags, reading it back) is returned with
// the item kept.
core::Result<IngestResult> Ingest(Library& lib, const core::Context& ctx,
                                  std::string_view path,
                                  const IngestOptions& opts);

// Brings many files in with the same options, as Ingest does each, one
// result per path in order, at the speed of the disk: the files are copied
// several at once, flushed with one flush of the volume, their rows written
// in one transaction and their sidecars in one batch flushed once. A Live
// Photo half comes in on its own after the rest. A file is reported added
// only once its copy, row and item.json are on the device.
std::vector<core::Result<IngestResult>> IngestMany(
    Library& lib, const core::Context& ctx,
    const std::vector<std::string>& paths, const IngestOptions& opts);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_INGEST_H_
