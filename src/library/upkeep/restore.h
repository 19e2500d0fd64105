// Putting a daily backup in place of a library's database: the database as
// it is saved first as "kov-before-restore-<stamp>.db", the library closed,
// the backup copied over kov.db and opened (and migrated when older); when
// that fails, the save is put back the same way.
#ifndef LUMBRA_LIBRARY_UPKEEP_RESTORE_H_
#define LUMBRA_LIBRARY_UPKEEP_RESTORE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/model/disk_ops.h"
#include "library/library.h"

namespace lumbra::library {

// What a restore did.
struct RestoreReport {
  // The items of the restored database (RestoreHost::count).
  int64_t Items = 0;
  // Item folders with an item.json whose id the restored database does not
  // know: items added after the backup was made, which a repair brings back.
  int64_t Unindexed = 0;
  // The copy of the database taken just before the restore.
  std::string Saved;
};

// A restore's report, and its failure if any (the report's Saved is set
// from the moment a save was attempted).
struct RestoreResult {
  RestoreReport Report;
  std::optional<core::Error> Err;
};

// What the holder of the library (the manager's view) gives a restore.
struct RestoreHost {
  // How the library is opened again.
  Options options;
  // The clock that stamps the save's name; empty: the system clock.
  Clock now;
  // Takes the library out of its view and announces that; called once the
  // save is made, just before the library is closed. May be empty.
  std::function<void()> release;
  // Makes the reopened library the view's current one; its failure is
  // returned with the report. May be empty.
  std::function<core::Result<void>(std::shared_ptr<Library>)> use;
  // The number of items of the restored library (the search's count with an
  // empty query); empty: the items neither in the Trash nor archived.
  std::function<core::Result<int64_t>(const core::Context&, Library&)> count;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_RESTORE_H_
