// The library package's own helpers beside fts.h, for its files only.
#ifndef LUMBRA_LIBRARY_FTS_INTERNAL_H_
#define LUMBRA_LIBRARY_FTS_INTERNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "store/sqlitedb/args.h"
#include "library/fts.h"

namespace lumbra::store::sqlitedb {
class Tx;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The tags text of an item: the distinct names (compared exactly), sorted
// without regard to ASCII letter case, joined by single spaces.
std::string joinTagNames(const std::vector<std::string>& names);

// The three statements that rewrite an item's metadata row: its tags_text,
// then the delete and the insert of row rid << 4 with the name, the tags,
// the note (cut to 65,536 bytes at a character boundary) and the source,
// each through search::SegmentBigrams. They belong in one transaction.
std::vector<store::sqlitedb::Statement> metaRow(std::string_view id,
                                                std::string_view name,
                                                std::string_view note,
                                                std::string_view source,
                                                std::string_view tags);

// The source text of the keyword row: the address and the application
// joined by a space, trimmed.
std::string sourceText(std::string_view url, std::string_view app);

// Rewrites, for the items in batches of 50 (one transaction each, on the
// writer connection), the rows whose texts come from the item's own data:
// tags_text and the metadata row, the annotation row and the highlight row.
// Ids no longer in the database are passed over. A failure is returned
// labelled "fts" ("fts: annotations", "fts: highlights" for those reads);
// batches committed before it stay. The caller holds the write lock: it runs
// inside a change's write.
core::Result<void> refreshMeta(Library& lib, const core::Context& ctx,
                               const std::vector<std::string>& ids);

// Rewrites one item's tags_text and metadata row inside the caller's
// transaction (the metadata part of refreshMeta). Failures: "fts: %w".
core::Result<void> rewriteMetaRow(store::sqlitedb::Tx& tx, std::string_view id);

// The rebuild itself, for a caller that holds the write lock.
core::Result<void> rebuildFTSLocked(Library& lib, const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_FTS_INTERNAL_H_
