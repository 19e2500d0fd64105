// The library package's own helpers beside repair.h, for its files only: the
// statement batch of a rebuild and the rebuild itself.
#ifndef LUMBRA_LIBRARY_UPKEEP_REPAIR_INTERNAL_H_
#define LUMBRA_LIBRARY_UPKEEP_REPAIR_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/library.h"
#include "library/sidecar/smart_text.h"
#include "library/upkeep/repair.h"
#include "store/sqlitedb/args.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The most statements one transaction of a rebuild runs.
inline constexpr size_t kRepairBatch = 500;
// The item entries between two looks at the context and two progress calls.
inline constexpr int64_t kRepairEvery = 200;

// The statements of a rebuild, run in order in transactions of at most 500
// on one connection. The first failure is kept: every statement after it is
// dropped unrun, and the failure is reported at the end (err).
class RepairBatch {
 public:
  RepairBatch(const core::Context& ctx, store::sqlitedb::Conn& conn)
      : ctx_(ctx), conn_(conn) {}
  RepairBatch(const RepairBatch&) = delete;
  RepairBatch& operator=(const RepairBatch&) = delete;

  // Queues the statement; at 500 pending the batch is flushed.
  void add(store::sqlitedb::Statement st);
  // The batch as the sink the rebuild steps of other files feed.
  StatementSink sink();
  // Runs the pending statements as one transaction unless a failure was met
  // before; the pending list is emptied either way.
  void flush();
  // The first failure, if any.
  const std::optional<core::Error>& err() const { return err_; }
  // The transactions committed so far.
  int64_t transactions() const { return transactions_; }

 private:
  const core::Context& ctx_;
  store::sqlitedb::Conn& conn_;
  std::vector<store::sqlitedb::Statement> pending_;
  std::optional<core::Error> err_;
  int64_t transactions_ = 0;
};

// What a rebuild is told of the repair around it.
struct RebuildInput {
  // The old database as set aside, or empty: the carry's source, and where
  // an item whose item.json cannot be read finds its rows.
  std::string old_db;
  // The repair's stamp, for the copies of unreadable item.json files.
  std::string stamp;
  // The repair's clock: the time of rows a sidecar gives none.
  core::Time now{};
};

// Counts of a rebuild beyond the report, for benchmarks and tests.
struct RebuildStats {
  int64_t transactions = 0;        // of the rows restored from the sidecars
  int64_t carry_transactions = 0;  // of the rows carried
  int64_t index_transactions = 0;  // of the keyword index, one per 50 items
};

// Fills the new, empty database of lib (opened for the repair) from the
// sidecars of its folder, carries what the old database knows of unchanged
// items, rebuilds the keyword index and checks the database.
core::Result<void> rebuild(Library& lib, const core::Context& ctx,
                           const RebuildInput& input, RepairReport& report,
                           const RepairProgress& progress,
                           RebuildStats* stats = nullptr);

// RepairWith, with the counts of its rebuild in stats when given.
RepairResult repairWith(const core::Context& ctx, std::string_view dir,
                        const Options& options, const RepairProgress& progress,
                        RebuildStats* stats);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_REPAIR_INTERNAL_H_
