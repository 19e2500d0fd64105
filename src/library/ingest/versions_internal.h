// The library package's own helpers beside versions.h: the rows of the
// versions table, the naming of version files, the announcement of a new
// item file, and the set of versions that pruning passes are moving to the
// Trash.
#ifndef LUMBRA_LIBRARY_INGEST_VERSIONS_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_VERSIONS_INTERNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/ingest/versions.h"
#include "library/model/item.h"
#include "library/model/version.h"
#include "library/model/version_rows_internal.h"
#include "store/sqlitedb/args.h"

namespace lumbra::store::sqlitedb {
class Conn;
class Row;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The slug of a label in a version's file name: trimmed, lower case, ASCII
// letters and digits kept, every run of other characters one "-", at most 24
// characters, no "-" at either end; "edit" when nothing is left.
std::string versionSlug(std::string_view label);

// "v<n>-<slug of label>", then "." and ext when ext is not empty.
std::string versionFileName(int64_t n, std::string_view label,
                            std::string_view ext);

// One row of the columns id, n, label, storage, rel_path, abs_path,
// file_name, ext, mime, size, hash, width, height, duration, plugin, params,
// created_at, kept; params "" or "{}" read as empty, a path that fails the
// path checks cleared.
Version scanVersion(const store::sqlitedb::Row& row);

// The versions of the item on conn (the writer inside a change), ordered by
// number, Primary set; failures labelled "versions".
core::Result<std::vector<Version>> versionsOf(store::sqlitedb::Conn& conn,
                                              const core::Context& ctx,
                                              const Item& item);

// The insert of one versions row (params "{}" when empty, created_at null
// for the zero time).
store::sqlitedb::Statement insertVersion(std::string_view item_id,
                                         const Version& version);

// A row describing the item's own file as it stands: number n, the label, a
// new id for `at`, created at the item's added time.
Version originalVersion(const Item& item, int64_t n, std::string_view label,
                        core::Time at);

// The statements that reset what was derived from an item's file: probe,
// thumbnail, colour, AI state, AI runs and palettes.
std::vector<store::sqlitedb::Statement> resetDerived(std::string_view id);

// True unless the versions row is known to be absent (read on the writer
// after a change failed, to tell a failed commit from a failed sidecar).
bool versionRowThere(Library& lib, std::string_view version_id);

// Announces FileChanged for the item.
void publishFile(const Library& lib, std::string_view id);

// ---- The versions being moved to the Trash by pruning passes ----
// Each open library has its own set, empty while no pass runs. Changes of
// the set run under the library's mutex (inside a change); a pass removes
// its marks whatever becomes of it.

// True when a pass holds the version.
bool pruningHolds(const Library& lib, std::string_view version_id);
// Adds the ids that no pass holds and returns them, in their order.
std::vector<std::string> pruningMark(const Library& lib,
                                     const std::vector<std::string>& ids);
// Removes the ids.
void pruningUnmark(const Library& lib, const std::vector<std::string>& ids);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_VERSIONS_INTERNAL_H_
