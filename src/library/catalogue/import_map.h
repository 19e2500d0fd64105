// The import store's mappings: for each thing an import brought in from
// another application's library (an item, a folder, a smart folder, a tag
// group), the id it became here, kept per import source in import_map.
#ifndef LUMBRA_LIBRARY_CATALOGUE_IMPORT_MAP_H_
#define LUMBRA_LIBRARY_CATALOGUE_IMPORT_MAP_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/timeutil.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

// One import_map row of an import source.
struct ImportMapping {
  std::string Kind;    // "item", "folder", "smart" or "group"
  std::string ExtID;   // the thing's id in the other application
  std::string KovID;   // what it became here; empty when skipped
  std::string Status;  // "ok", "duplicate", "broken", "unsupported", "failed"
  int64_t Modified = 0;  // the source's modification stamp when synced
  std::string Base;      // JSON: the base of the next three-way merge

  bool operator==(const ImportMapping&) const = default;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_IMPORT_MAP_H_
