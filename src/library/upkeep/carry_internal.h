// The library package's own helpers of the repair: carrying what the
// pipelines computed (thumbnail states, media metadata, palettes, AI runs,
// suggestions, texts, vision records, segments and their vectors, tag
// vectors) from the old database into the rebuilt one, for every item whose
// file is provably the same: present in both with the same non-empty hash
// and the same size. Nothing of the others is carried; the pipelines see
// them as pending.
#ifndef LUMBRA_LIBRARY_UPKEEP_CARRY_INTERNAL_H_
#define LUMBRA_LIBRARY_UPKEEP_CARRY_INTERNAL_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/library.h"
#include "library/upkeep/repair.h"
#include "store/sqlitedb/value.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The old rows read per query of a carried table.
inline constexpr int64_t kCarryPage = 1000;
// The carried tables, and so the steps of the carry's progress.
inline constexpr int64_t kCarrySteps = 10;

// What a carry did: the same items found (each had its row's states carried)
// and its failure. A failing table does not stop the others: Err is then
// "library: repair carry: %s" with each failure as the table's name, ": "
// and its text, joined by "; ".
struct CarryResult {
  int64_t Items = 0;
  std::optional<core::Error> Err;
  // The transactions it committed on the new database.
  int64_t Transactions = 0;
};

// Decides on one old row of a carried table, its values in the order of the
// table's columns: whether it is carried, rewriting the values to insert
// (row ids and fingerprint ids of the new database) in place.
using CarryFilter = std::function<bool(std::vector<store::sqlitedb::Value>&)>;

// Carries into lib, the new library being rebuilt, what the database at
// old_path (opened read-only, 32 MiB page cache; "library: the old index:
// %w") holds of the items the two have in common. Each same item gets the
// old meta, primary_color, thumb_state, thumb_ext, thumb_w, thumb_h and
// ai_state (a "ready" thumbnail whose file is gone comes back "pending"
// without an extension); then the tables are copied in pages of 1000 rows,
// progress ("carry", step, 10) after each.
CarryResult carryDerived(Library& lib, const core::Context& ctx,
                         std::string_view old_path,
                         const RepairProgress& progress);

// Copies one table from old into lib's writer page by page: "SELECT
// <columns> FROM <table> ORDER BY <order> LIMIT 1000 OFFSET n", each row
// offered to keep, the rows it keeps inserted with ON CONFLICT DO NOTHING,
// one transaction per page. tag_vectors and folder_suggestions insert only
// when their tag or folder exists in the new database. Stops with the
// context's error before a page when cancelled, and with the first failing
// read or write.
core::Result<void> carryRows(Library& lib, const core::Context& ctx,
                             store::sqlitedb::Conn& old,
                             std::string_view table, std::string_view columns,
                             std::string_view order, const CarryFilter& keep,
                             int64_t* transactions = nullptr);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_CARRY_INTERNAL_H_
