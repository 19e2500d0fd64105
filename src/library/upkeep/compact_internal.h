// The library package's own helpers beside compact.h, for its files only.
#ifndef LUMBRA_LIBRARY_UPKEEP_COMPACT_INTERNAL_H_
#define LUMBRA_LIBRARY_UPKEEP_COMPACT_INTERNAL_H_

#include <cstdint>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/model/disk_ops.h"
#include "library/upkeep/compact.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The answer of "PRAGMA " + name on conn as an integer, for the counting
// pragmas "page_count", "freelist_count" and "page_size" (any other name:
// core::ErrInvalidRequest). A query failure comes back as it is; no row gives
// "PRAGMA %s: no answer".
core::Result<int64_t> pageCount(const core::Context& ctx,
                                store::sqlitedb::Conn& conn,
                                std::string_view name);

// Whether a database of these sizes is compacted: some page is free; with
// force that is enough, without it the free bytes must be at least 16 MiB and
// a quarter of the file; and disk_free, when known (above 0), must be at
// least twice the file plus 64 MiB.
bool compactDue(PageSizes pages, bool force, int64_t disk_free);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_COMPACT_INTERNAL_H_
