// Smart folders: named rule trees that select items, kept as a tree of their
// own beside the folders, with an order among siblings, an icon and a
// colour. Every write runs through changeSmart, so smart-folders.json is
// written again and "smart" announced.
#ifndef LUMBRA_LIBRARY_CATALOGUE_SMART_FOLDERS_H_
#define LUMBRA_LIBRARY_CATALOGUE_SMART_FOLDERS_H_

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

namespace lumbra::library {

class Library;

// The changes of UpdateSmartFolder; an absent field stays as it is.
struct SmartFolderPatch {
  std::optional<std::string> Name;
  std::optional<std::string> Icon;
  std::optional<std::string> Color;
  std::optional<std::string> Rules;  // a rules document, JSON text
};

// The index the library browser passes to put a smart folder last.
inline constexpr int64_t kSmartLast = int64_t{1} << 30;

// SmartFoldersOn on the read connection.
core::Result<std::vector<SmartFolder>> SmartFolders(const Library& lib,
                                                    const core::Context& ctx);

// The smart folder's rules decoded (rules::Decode with folderResolver):
// always a rule, the empty "all" group when they cannot be read, with the
// reading error beside it.
rules::Decoded SmartFolderRule(const Library& lib, const core::Context& ctx,
                               const SmartFolder& folder);

// Makes a smart folder with the rule behind its siblings under the parent
// (empty: top level), with a new id and the library clock's time; returns it.
// Refused before anything is written: "smart folder: empty name: %w"
// (core::ErrInvalidRequest); a rule that fails Check, "smart folder: %w"
// with its error (rules::ErrInvalidRule). An unknown parent is an invalid
// request labelled "smart folder <name>".
core::Result<SmartFolder> CreateSmartFolder(Library& lib,
                                            const core::Context& ctx,
                                            std::string_view name,
                                            std::string_view parent_id,
                                            const rules::Rule& rule);

// Moves the smart folder under the parent (empty: top level) at the index
// among its new siblings, clamped to 0..their number, and numbers the new
// siblings 0, 1, 2, ...; the former siblings keep their positions. One
// transaction. "smart folder %s: into itself: %w" (core::ErrInvalidRequest)
// when the parent is the smart folder or lies below it; an unknown id gives
// core::ErrNotFound, an unknown parent core::ErrInvalidRequest.
core::Result<void> MoveSmartFolder(Library& lib, const core::Context& ctx,
                                   std::string_view id,
                                   std::string_view parent_id, int64_t index);

// Changes the fields the patch gives and updated_at; no field: nothing at
// all (no file, no event). Refused before anything is written: "smart folder
// %s: empty name: %w" (core::ErrInvalidRequest); rules that are no JSON
// object (or nest deeper than rules::kMaxJSONDepth), "smart folder %s:
// rules: %w" (core::ErrInvalidRequest); a "rule" member that fails Check,
// "smart folder %s: %w" (rules::ErrInvalidRule). Given rules are stored as
// their text. An unknown id gives
// core::ErrNotFound ("smart folder <id>").
core::Result<void> UpdateSmartFolder(Library& lib, const core::Context& ctx,
                                     std::string_view id,
                                     const SmartFolderPatch& patch);

// Deletes the smart folder with its descendants. An unknown id gives
// core::ErrNotFound ("smart folder <id>").
core::Result<void> DeleteSmartFolder(Library& lib, const core::Context& ctx,
                                     std::string_view id);

// Inserts smart folders of an import source in the given order and records
// the import mappings, in one transaction ("import smart folders"; nothing
// remains on failure). A parent that is neither an existing smart folder nor
// one earlier in the list is cleared; each gets the next free position of its
// parent, an id and a creation time from the call's time when it has none,
// the call's time as update time, and "—" as name when its name cleans to
// nothing. Both lists empty: nothing at all.
core::Result<void> AddImportedSmartFolders(
    Library& lib, const core::Context& ctx, std::string_view source_id,
    const std::vector<SmartFolder>& folders,
    const std::vector<ImportMapping>& mappings);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_SMART_FOLDERS_H_
