// The library package's own helpers beside look_prints.h: the statements of
// one print, the bulk run that brings every print up to date, and the reads
// that look-alike matching makes.
#ifndef LUMBRA_LIBRARY_DERIVED_LOOK_PRINTS_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_LOOK_PRINTS_INTERNAL_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/derived/look_prints.h"
#include "lookprint/print.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

// The print's three hashes as stored: 24 bytes, each word little-endian.
store::sqlitedb::Bytes lookPHashBytes(const lookprint::LookPrint& print);

// The two statements that store a print, to run in one transaction: the
// upsert of its row (every column replaced, matched 0, updated_at `now`)
// and the deletion of the item's look-alike pairs.
std::vector<store::sqlitedb::Statement> lookPrintStatements(
    int64_t rid, std::string_view hash, std::string_view problem,
    const lookprint::LookPrint& print, core::Time now);

// A stored print as matching reads it: no grid; state 1 or 2 as stored,
// anything else 0.
struct lookRow {
  int64_t rid = 0;
  lookprint::LookPrint print;
  int state = 0;
};

// The current-version prints without problem of live image items, by
// ascending rid, read in pages of 5000; a row whose phash is not 24 bytes is
// skipped. Failure: "look-alike prints".
core::Result<std::vector<lookRow>> lookRows(Library& lib,
                                            const core::Context& ctx);

// The grids of the given rows that decode, by rid, read 500 at a time.
// Failure: "look-alike grids".
core::Result<std::unordered_map<int64_t, std::vector<uint8_t>>> lookGrids(
    Library& lib, const core::Context& ctx, const std::vector<int64_t>& rids);

// The result of a bulk run: prints made without a problem in this call, and
// pictures whose print is current when it ends.
struct LookRun {
  int64_t printed = 0;
  int64_t current = 0;
};

// Brings the print of every live image item up to date, holding the
// library's look-alike lock (LookRunLock, lookmatch.h), with `workers`
// threads (2 below 1), groups of 200 items, writes batched by 500
// statements. Counts each problem in `problems`; stores a problem only for
// an item whose thumbnail is ready. A cancelled context ends the run with
// its error: before a group at once (the batch unwritten), after a group
// with the statements gathered written. Failures: "look-alike prints", or
// the first failed batch's error.
core::Result<void> makeLookPrints(
    Library& lib, const core::Context& ctx, int workers,
    const std::function<void(int64_t done, int64_t total)>& progress,
    std::map<std::string, int64_t>& problems, LookRun& run);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_LOOK_PRINTS_INTERNAL_H_
