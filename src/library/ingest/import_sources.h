// Import sources and their mappings: the other applications' libraries this
// library imported from, and for each thing an import brought in, what it
// became here. Importing the same source again, or resuming an import cut
// short, reads them to carry over only what changed.
//
// These writes touch no sidecar and publish nothing: after a rebuild of the
// database the next import finds its items again by content hash. They take
// the library's mutex, so they never interleave with a change.
#ifndef LUMBRA_LIBRARY_INGEST_IMPORT_SOURCES_H_
#define LUMBRA_LIBRARY_INGEST_IMPORT_SOURCES_H_

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/catalogue/import_map.h"

namespace lumbra::library {

class Library;

// One import_sources row: an outside library, unique by (Kind, Path).
struct ImportSource {
  std::string ID;
  std::string Kind;     // the outside application's kind word
  std::string Path;     // its folder, as CleanSourcePath gives it
  std::string Name;
  std::string Storage;  // "managed" or "linked"
  std::string State;    // JSON: the importer's own record of the source
  core::Time CreatedAt{};
  core::Time UpdatedAt{};

  bool operator==(const ImportSource&) const = default;
};

// The most mappings SetImportMappings writes in one transaction.
inline constexpr size_t kMappingSlice = 200;

// The path made absolute and cleaned (a trailing "/" dropped); when it
// cannot be made absolute, the path itself cleaned.
std::string CleanSourcePath(std::string_view path);

// Finds the source of (kind, path) or records a new one (state "{}"); an
// existing one takes the name and storage given. Errors: "import source:
// storage %q: %w" (core::ErrInvalidRequest) for a storage other than
// "managed" or "linked"; the write labelled "import source"; the read back
// "import source <path>: %w".
core::Result<ImportSource> UseImportSource(Library& lib,
                                           const core::Context& ctx,
                                           std::string_view kind,
                                           std::string_view path,
                                           std::string_view name,
                                           std::string_view storage);

// The source of (kind, path), nullopt when there is none. Failures: "import
// source".
core::Result<std::optional<ImportSource>> ImportSourceAt(
    Library& lib, const core::Context& ctx, std::string_view kind,
    std::string_view path);

// Every source, the most recently updated first, ties by id. Failures:
// "import sources".
core::Result<std::vector<ImportSource>> ImportSources(Library& lib,
                                                      const core::Context& ctx);

// Stores the importer's record of the source ("{}" for an empty one) and
// moves its update time. Failures: "import source".
core::Result<void> SetImportSourceState(Library& lib, const core::Context& ctx,
                                        std::string_view source_id,
                                        std::string_view state);

// Deletes the source with all its mappings. Failures: "import source".
core::Result<void> DeleteImportSource(Library& lib, const core::Context& ctx,
                                      std::string_view source_id);

// The source's mappings of one kind, keyed by their outside id. Failures:
// "import map".
core::Result<std::map<std::string, ImportMapping>> ImportMappings(
    Library& lib, const core::Context& ctx, std::string_view source_id,
    std::string_view kind);

// Writes the mappings of the source in slices of kMappingSlice, each slice
// one transaction; the first failing slice ends the call with its failure
// labelled "import map" and the slices before it stay written.
core::Result<void> SetImportMappings(Library& lib, const core::Context& ctx,
                                     std::string_view source_id,
                                     const std::vector<ImportMapping>& mappings);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_IMPORT_SOURCES_H_
