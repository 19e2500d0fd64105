// Changes found by a later import of the same source, applied to an item
// imported before: its fields, its file, its folders, tags, palette and
// annotations, and the mapping that records the sync, in one change.
#ifndef LUMBRA_LIBRARY_INGEST_IMPORT_APPLY_H_
#define LUMBRA_LIBRARY_INGEST_IMPORT_APPLY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/catalogue/import_map.h"
#include "library/catalogue/palettes.h"
#include "library/model/item.h"
#include "library/sidecar/sidecar.h"

namespace lumbra::library {

class Library;

// The changes for one item; an absent value or an empty list changes
// nothing.
struct ImportPatch {
  std::optional<std::string> Name;       // cleaned; one that cleans to
                                         // nothing leaves the name
  std::optional<std::string> Note;       // cut to 65,536 bytes
  std::optional<std::string> SourceURL;
  std::optional<int64_t> Rating;         // held between 0 and 5
  std::vector<std::string> AddTags;      // accepted
  std::vector<std::string> RemoveTags;   // accepted ones taken off
  std::string TagSource;                 // of AddTags; empty: "import"
  std::vector<std::string> AddFolders;   // those that exist
  std::vector<std::string> RemoveFolders;
  // In the Trash since then; the zero time takes the item out.
  std::optional<core::Time> Trash;
  std::optional<std::vector<PaletteColor>> Palette;  // replaces the palette
  std::vector<Annotation> PutAnnotations;
  std::vector<std::string> DeleteAnnotations;  // annotation ids
  // A new file staged by PrepareImport with the item's id: its paths, file
  // name, size, hash, fingerprint and modification time are taken.
  std::optional<Item> File;
};

// Applies the patch to the item and writes the mapping (when it has a Kind)
// with KovID the item, in one transaction, then rewrites the item's
// item.json and announces it; an empty patch still moves its update time. A
// new file with another hash makes the thumbnail and the probe pending
// again; a managed item's old file is removed once the change is in.
// Errors: "item %s: %w" (core::ErrNotFound); "import %s: the staged file is
// gone: %w" (core::ErrNotFound); "import %s: a %s file for a %s item: %w"
// (core::ErrInvalidRequest) for a file of the other storage; the
// transaction's labelled "import <id>".
core::Result<void> ApplyImported(Library& lib, const core::Context& ctx,
                                 std::string_view id,
                                 std::string_view source_id,
                                 const ImportPatch& patch,
                                 const ImportMapping& mapping);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_IMPORT_APPLY_H_
