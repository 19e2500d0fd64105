// The library package's own helpers beside import_map.h, for its files only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_IMPORT_MAP_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_IMPORT_MAP_INTERNAL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/timeutil.h"
#include "store/sqlitedb/args.h"
#include "library/catalogue/import_map.h"

namespace lumbra::library {

// The upsert of one mapping of the source, keyed by (source_id, kind,
// ext_id): an empty status is written "ok", the base trimmed and "{}" when
// empty, updated_at now in Unix milliseconds. An existing key gets the new
// kov_id, status, modified, base and updated_at.
store::sqlitedb::Statement upsertMapping(std::string_view source_id,
                                         const ImportMapping& mapping,
                                         core::Time now);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_IMPORT_MAP_INTERNAL_H_
