// The copy of a library's database kept in <lib>/backup before its schema is
// upgraded, "kov-before-v%d.db" named for the version it is upgraded to, so
// that an upgrade that went wrong can be undone by hand. The three newest
// stay.
//
// The package's own helpers of the same subject are in upgrade_copy_internal.h.
#ifndef LUMBRA_LIBRARY_UPGRADE_COPY_H_
#define LUMBRA_LIBRARY_UPGRADE_COPY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "library/model/disk_ops.h"
#include "store/sqlitedb/open.h"

namespace lumbra::library {

// How many copies before upgrades stay.
inline constexpr size_t kPreMigrateKept = 3;
// The copy is made only when the volume has the database's size plus this
// much free (or its free space is unknown).
inline constexpr int64_t kPreMigrateMargin = 64 * 1024 * 1024;

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPGRADE_COPY_H_
