// The repair of a library's database: the old database files are set aside
// in backup/ as "kov-broken-<stamp>.db" (and "-wal", "-shm"), a new database
// is made and filled from the sidecars (item.json of every item folder,
// tags.json, folders.json, smart-folders.json, boards/), the analysis
// results of items whose file did not change are carried over from the old
// database, and the keyword index is built again. When anything fails the
// new files go and the old ones are put back; a repair killed halfway is
// undone by the next open.
#ifndef LUMBRA_LIBRARY_UPKEEP_REPAIR_H_
#define LUMBRA_LIBRARY_UPKEEP_REPAIR_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/library.h"

namespace lumbra::library {

// What a repair did; the counts are valid as far as the run got.
struct RepairReport {
  // Items inserted: item.json files read, and items kept whose item.json
  // could not be read (Unread).
  int64_t Items = 0;
  // Folders listed in folders.json (all are inserted).
  int64_t Folders = 0;
  // Distinct tag ids known after the rebuild.
  int64_t Tags = 0;
  // Boards rebuilt from boards/.
  int64_t Boards = 0;
  // Item folders left out: item.json missing, or naming another id or one
  // that is no path element.
  std::vector<std::string> Skipped;
  // Item folders whose item.json exists but could not be read or parsed
  // (more than 16 MiB included). Each item is kept: its rows come from the
  // old database when it has them, else it is made from the largest file of
  // its folder. The item.json is first copied to
  // backup/kov-unread-<stamp>-<id>.json.
  std::vector<std::string> Unread;
  // Managed items whose file cannot be read, stored with their missing flag.
  int64_t Missing = 0;
  // Items with at least one field dropped as unsafe.
  int64_t Dropped = 0;
  // The old kov.db as moved aside; empty without an old database, and
  // emptied again by a roll-back.
  std::string Moved;
  // Items whose derived data were carried from the old database.
  int64_t Carried = 0;
  // Why the carry failed, or part of it; empty when it succeeded or did not
  // run.
  std::string CarryProblem;
  // The database backup made before the repair (RepairCurrent); empty here.
  std::string Backup;
};

// A repair's report and its failure, if any.
struct RepairResult {
  RepairReport Report;
  std::optional<core::Error> Err;
};

// Called on the repairing thread with a stage ("items", "carry", "index"),
// the steps done and the steps in all.
using RepairProgress =
    std::function<void(std::string_view stage, int64_t done, int64_t total)>;

// How long a repair of a library will take, roughly.
struct RepairGuess {
  int64_t Items = 0;  // the item folders
  std::chrono::milliseconds Duration{0};
};

// The item folders of <dir>/items (folders whose name does not begin with
// "."), and a millisecond for each, but at least a second.
RepairGuess GuessRepair(std::string_view dir);

// Rebuilds the database of the library folder `dir`, which must not be open
// in this process: reads its metadata, takes its process lock for the whole
// run (LockedError when another process holds it), checks it for symbolic
// links, sets the old database files aside, opens a new database with
// `options` and fills it from the sidecars. Any failure after the files
// were set aside puts them back (Moved emptied). Errors: ReadMeta's, the
// lock's, checkLinks'; "library: tags.json: %w" and the like for a
// library-wide sidecar that cannot be read; "library: repair: %w" when a
// statement fails (two item.json holding one annotation id); the context's
// error when cancelled; "library: repair: %w: %w" (core::ErrInvalidRequest)
// when the new database fails its integrity check.
RepairResult RepairWith(const core::Context& ctx, std::string_view dir,
                        const Options& options,
                        const RepairProgress& progress = {});

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_REPAIR_H_
