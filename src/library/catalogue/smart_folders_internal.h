// The library package's own helpers beside smart_folders.h, for its files only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_SMART_FOLDERS_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_SMART_FOLDERS_INTERNAL_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/catalogue/import_map.h"
#include "rules/rule.h"
#include "store/sqlitedb/args.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

#include "library/model/smart_rows.h"
#include "library/catalogue/smart_folders.h"

namespace lumbra::library {

// The funnel of every write of smart folders and saved filters: the write
// runs inside the library's change with changeSmartFile and no item ids, so
// that under the library's mutex smart-folders.json is written again from the
// writer, and "smart" is announced once the mutex is free. A failed write is
// returned as it is, with no file written and nothing announced.
core::Result<void> changeSmart(
    Library& lib, const core::Context& ctx,
    const std::function<core::Result<void>()>& write);

// The resolver of imported folder ids: for the kind "folder", the name of
// the library folder that the import mapping of that id points to (the
// first such row, read on the read connection); "" for any other kind,
// nothing found or a failed read.
rules::FolderResolver folderResolver(const Library& lib,
                                     const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_SMART_FOLDERS_INTERNAL_H_
