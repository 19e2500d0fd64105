// The sidecars of a library's organisation: folders.json (the folder tree
// and the folder passwords) and tags.json (tag groups and tags), built from
// their tables.
#ifndef LUMBRA_LIBRARY_SIDECAR_SIDECAR_ORG_INTERNAL_H_
#define LUMBRA_LIBRARY_SIDECAR_SIDECAR_ORG_INTERNAL_H_

#include <string>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The text of folders.json as conn holds it: {"version": 1, "folders": every
// folder in tree order (each parent before its children, siblings by
// position, then id; then, by id, the folders no walk from the top level
// reaches because their stored parents form a loop), "locks": every folder
// password by folder id, left out when none}.
// A failing read gives its error ("folders", "folder locks").
core::Result<std::string> foldersText(store::sqlitedb::Conn& conn,
                                      const core::Context& ctx);

// The text of tags.json as conn holds it: {"version": 1, "groups": every tag
// group by position, then id, "tags": every tag by name ignoring case, then
// id}. A failing read gives its error ("tag groups", "tags").
core::Result<std::string> tagsText(store::sqlitedb::Conn& conn,
                                   const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_SIDECAR_SIDECAR_ORG_INTERNAL_H_
