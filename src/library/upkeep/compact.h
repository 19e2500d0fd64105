// Giving a library database's free pages back to the disk: a VACUUM when
// enough of the file is free and the volume has room for a second copy.
#ifndef LUMBRA_LIBRARY_UPKEEP_COMPACT_H_
#define LUMBRA_LIBRARY_UPKEEP_COMPACT_H_

#include <cstdint>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/model/disk_ops.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

class Library;

// Without force, a database is compacted only when at least this much of it
// is free, and at least a quarter of it.
inline constexpr int64_t kCompactMinFree = 16 * 1024 * 1024;
// A VACUUM writes a second copy of the database: the volume must have room
// for twice the file plus this margin (when its free space is known).
inline constexpr int64_t kCompactMargin = 64 * 1024 * 1024;

// The sizes of a database in bytes.
struct PageSizes {
  int64_t File = 0;  // page_count × page_size
  int64_t Free = 0;  // freelist_count × page_size
};

// The file and free bytes of the library's database, read on its writer.
core::Result<PageSizes> FreePages(Library& lib, const core::Context& ctx);

// Runs VACUUM on the library's writer under its write mutex when compactDue
// says so (the volume's free space from ops.free), then checkpoints, and
// returns the bytes the file shrank by (0 when it did not, or when it was
// skipped). Failures "library: compact: %w", VACUUM's labelled "vacuum".
core::Result<int64_t> Compact(Library& lib, const core::Context& ctx,
                              bool force, const DiskOps& ops = {});

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_COMPACT_H_
