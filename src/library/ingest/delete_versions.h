// Freeing space by deleting the versions of every item that are not needed:
// those that are not the item's file, never kept, not the "original" and
// whose files the library manages.
#ifndef LUMBRA_LIBRARY_INGEST_DELETE_VERSIONS_H_
#define LUMBRA_LIBRARY_INGEST_DELETE_VERSIONS_H_

#include <cstdint>

#include "core/context.h"
#include "core/error.h"
#include "library/ingest/replace.h"

namespace lumbra::library {

class Library;

// Versions deleted and the bytes of their files.
struct DeletedVersions {
  int64_t Count = 0;
  int64_t Bytes = 0;

  bool operator==(const DeletedVersions&) const = default;
};

// Moves the files of every removable version of every item out of the Trash
// to the Trash with trash, then deletes their rows. The library's mutex is
// held only while choosing; versions another pass holds are left alone (0,
// 0 and no error when that is all of them). Nothing happens without trash.
// A file the Trash refuses keeps its row. Errors: "other versions: %w" for
// the reads; ctx's when it ended before anything moved; "library: the
// versions could not be moved to the Trash" when none could; the removal's,
// labelled "prune versions".
core::Result<DeletedVersions> DeleteOtherVersions(Library& lib,
                                                  const core::Context& ctx,
                                                  const TrashFunc& trash);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_DELETE_VERSIONS_H_
