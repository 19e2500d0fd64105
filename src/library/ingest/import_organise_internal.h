// The library package's own helpers beside import_organise.h, for its files
// only.
#ifndef LUMBRA_LIBRARY_INGEST_IMPORT_ORGANISE_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_IMPORT_ORGANISE_INTERNAL_H_

#include <set>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "library/ingest/import_organise.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The ids of every folder, read on conn. Failures: "folders".
core::Result<std::set<std::string>> folderIDs(store::sqlitedb::Conn& conn,
                                              const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_IMPORT_ORGANISE_INTERNAL_H_
