// Which items are archived. Archiving and unarchiving themselves
// (ArchiveItems) are edits of the item rows, beside the other field edits.
#ifndef LUMBRA_LIBRARY_INGEST_ARCHIVE_H_
#define LUMBRA_LIBRARY_INGEST_ARCHIVE_H_

#include <set>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::library {

class Library;

// The given items that are archived (archived_at above 0, in the Trash or
// not), read per 500 ids on the read connection chosen for the context.
// Unknown ids are left out. The first failure, labelled "archived", is
// returned without a set.
core::Result<std::set<std::string>> ArchivedIn(
    const Library& lib, const core::Context& ctx,
    const std::vector<std::string>& ids);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_ARCHIVE_H_
