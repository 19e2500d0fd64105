// The library side of importing another application's library: files are
// staged one by one, each as an item that is not yet in the database
// (PrepareImport, safe to run on several threads at once); the staged items
// are then added in batches, each batch with its folders, tags, colours,
// annotations and mappings in one change (AddImported); a staged item that
// is not added is cleaned away (DiscardPrepared). Changes to items imported
// before are applied by ApplyImported (import_apply.h).
//
// A staged managed file lives in its own item folder, recorded in the
// database before the folder is made: should the process die before the
// item's row commits, the next open removes the folder. A file staged for
// an existing item never replaces that item's file: it takes a free name
// beside it, under a record that the next open uses to remove it when no
// change took it in.
#ifndef LUMBRA_LIBRARY_INGEST_IMPORT_ITEMS_H_
#define LUMBRA_LIBRARY_INGEST_IMPORT_ITEMS_H_

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/catalogue/import_map.h"
#include "library/catalogue/palettes.h"
#include "library/model/item.h"
#include "library/sidecar/sidecar.h"

namespace lumbra::library {

class Library;

// The tag source written when an import names none.
inline constexpr std::string_view kImportTagSource = "import";

// One staged item of a batch and what comes with it.
struct Imported {
  library::Item Item;                // as PrepareImport staged it
  std::vector<std::string> Folders;  // folder ids of this library
  // Its position in each folder; a missing entry (or 0) puts it last.
  std::map<std::string, double> FolderPositions;
  std::vector<std::string> Tags;     // tag names, given accepted
  std::string TagSource;             // their source; empty: "import"
  std::vector<PaletteColor> Palette;
  std::vector<Annotation> Annotations;
  ImportMapping Mapping;             // an empty Kind records none
};

// What one entry of a batch became.
struct ImportedResult {
  std::string Item;       // the id of the item it became or matched
  bool Existing = false;  // the library (or an earlier entry) had its content

  bool operator==(const ImportedResult&) const = default;
};

// A staged file, or the item that holds its content already.
struct PreparedImport {
  library::Item Item;
  bool Existing = false;  // Item is the library's item with this content
};

// Stages the regular file at path as an item of the storage ("managed" or
// "linked") with the id, or a new id when it is empty. Without an id, an
// item with the same content is returned as Existing and nothing is staged.
// Managed: the file is copied into the item's folder (a name that is not
// free there gets a number). Errors: "import %s: not a regular file: %w"
// (core::ErrInvalidRequest) with the absolute path; "import: storage %q:
// %w" (core::ErrInvalidRequest); the id's "id %q: %w"; hashing and lookup
// failures as they come; "import %s: %w" around a failed copy, after which
// nothing staged is left.
core::Result<PreparedImport> PrepareImport(Library& lib,
                                           const core::Context& ctx,
                                           std::string_view path,
                                           std::string_view storage,
                                           std::string_view id);

// Removes what PrepareImport staged for the item and no change took in: a
// new managed item's folder when no row has its id, or the file staged
// beside an existing item's file when the row does not name it. Never
// touches what an item of the library holds.
void DiscardPrepared(Library& lib, const Item& item);

// Adds the batch in one change and one transaction: each entry is matched
// by content hash, first against the entries before it, then against the
// library (an empty hash matches nothing). A match gives that item the
// entry's folders and tags and its mapping the status "duplicate" (from
// "ok"), and its staged files are discarded; a new item gets the defaults
// (fillImported), its palette and its annotations. Every entry's folders
// that exist, its tags (accepted; a suggested row becomes accepted with
// its source, a rejected one stays) and its mapping (when it has a Kind)
// are written, and the keyword rows of every result item. One result per
// entry, in order. When the batch fails nothing of it stays but its staged
// files of matched entries, which are discarded too. Failures: "import" for
// the transaction; a failure after the commit (sidecars, tags.json) is
// returned with the batch kept, its mappings naming what each entry became.
core::Result<std::vector<ImportedResult>> AddImported(
    Library& lib, const core::Context& ctx, std::string_view source_id,
    const std::vector<Imported>& entries);

// The item's folder ids and the names of its accepted tags, each once.
core::Result<std::pair<std::vector<std::string>, std::vector<std::string>>>
ItemFoldersAndTags(Library& lib, const core::Context& ctx, std::string_view id);

// The ids of every item, those in the Trash included. Failures: "items".
core::Result<std::set<std::string>> ItemIDSet(Library& lib,
                                              const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_IMPORT_ITEMS_H_
