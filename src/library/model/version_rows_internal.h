// Versions as the versions table holds them: the columns read, one row made
// a record, and which version is the item's own file.
#ifndef LUMBRA_LIBRARY_MODEL_VERSION_ROWS_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_VERSION_ROWS_INTERNAL_H_

#include <string_view>

#include "library/model/item.h"
#include "library/model/version.h"
#include "store/sqlitedb/row.h"

namespace lumbra::library {

// The columns versionFromRow reads, in its order, for a SELECT.
inline constexpr std::string_view kVersionColumns =
    "id, n, label, storage, rel_path, abs_path, file_name, ext, mime, size, "
    "hash, width, height, duration, plugin, params, created_at, kept";

// One row of kVersionColumns as it stands (Primary unset).
Version versionFromRow(const store::sqlitedb::Row& row);

// True when the version is the item's own file: the same storage and, for a
// linked one, the same absolute path, else the same relative path.
bool isItemFile(const Item& item, const Version& version);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_VERSION_ROWS_INTERNAL_H_
