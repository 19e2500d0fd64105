// The repair of the stored look-alike pairs, the reset of every print's
// matching, and the per-library look-alike lock.
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/format.h"
#include "library/derived/lookmatch.h"
#include "library/derived/lookmatch_internal.h"
#include "library/library_internal.h"
#include "lookprint/distance.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sql = store::sqlitedb;

namespace {

// Pairs above kPairsPerPrint × prints + kPairsSlack are cleared altogether.
constexpr int64_t kPairsPerPrint = 32;
constexpr int64_t kPairsSlack = 1000;

std::vector<sql::Statement> resetStatements() {
  return {{"DELETE FROM dup_pairs", {}},
          {"UPDATE look_prints SET matched = 0 WHERE matched <> 0", {}}};
}

// The held look-alike locks by library: a lock that one task may take again,
// made while anyone holds or waits for it.
struct RunLock {
  std::thread::id owner;
  int depth = 0;
  int users = 0;
  std::condition_variable free;
};
std::mutex locks_mu;
std::map<const Library*, RunLock>& locks() {
  static auto* m = new std::map<const Library*, RunLock>;
  return *m;
}

}  // namespace

std::string orphanedDuplicate(std::string_view p) {
  const std::string a(p);
  const std::string live =
      " AND q.matched = 1 AND EXISTS (SELECT 1 FROM items li WHERE li.rid = "
      "q.item_rid AND li.deleted_at IS NULL))";
  return "(" + a + ".matched = 2 AND NOT EXISTS (SELECT 1 FROM dup_pairs d "
         "JOIN look_prints q ON q.item_rid = d.b_rid WHERE d.a_rid = " + a +
         ".item_rid" + live + " AND NOT EXISTS (SELECT 1 FROM dup_pairs d "
         "JOIN look_prints q ON q.item_rid = d.a_rid WHERE d.b_rid = " + a +
         ".item_rid" + live + ")";
}

core::Result<void> resetLookPrints(sql::Conn& conn, const core::Context& ctx) {
  auto done = conn.Transaction(ctx, resetStatements());
  if (!done) return core::Fail(sql::Wrap("look-alike pairs", done.error()));
  return {};
}

core::Result<void> lookRepair(Library& lib, const core::Context& ctx) {
  const std::string limit = core::Sprintf("%g", lookprint::kMaxLookLimit);
  auto counts = internal::Reader(lib, ctx).Query(
      ctx,
      "SELECT (SELECT COUNT(*) FROM dup_pairs), "
      "(SELECT COUNT(*) FROM look_prints), "
      "(SELECT COUNT(*) FROM dup_pairs WHERE diff IS NULL OR diff < 0 OR "
      "diff > " + limit + " OR a_rid >= b_rid), "
      "(SELECT COUNT(*) FROM look_prints p WHERE " + orphanedDuplicate("p") +
          ")");
  if (!counts) return core::Fail(sql::Wrap("look-alike pairs", counts.error()));
  if (counts->rows.empty()) return {};
  const auto& row = counts->rows[0];
  const int64_t pairs = sql::AsInt(row[0]);
  const int64_t prints = sql::AsInt(row[1]);
  const int64_t bad = sql::AsInt(row[2]);
  const int64_t orphans = sql::AsInt(row[3]);

  std::vector<sql::Statement> statements;
  const bool reset = pairs > kPairsPerPrint * prints + kPairsSlack;
  if (!reset && bad > 0) {
    statements.push_back(
        {"DELETE FROM dup_pairs WHERE diff IS NULL OR diff < 0 OR diff > " +
             limit + " OR a_rid >= b_rid",
         {}});
  }
  if (!reset && orphans > 0) {
    statements.push_back({"UPDATE look_prints SET matched = 0 WHERE " +
                              orphanedDuplicate("look_prints"),
                          {}});
  }
  if (!reset && statements.empty()) return {};
  const core::Context wctx = core::Context::Background();
  return internal::Change(
      lib, wctx, 0, [&]() -> core::Result<std::vector<std::string>> {
        if (reset) {
          auto r = resetLookPrints(internal::Writer(lib), wctx);
          if (!r) return core::Fail(r.error());
          return std::vector<std::string>{};
        }
        auto r = internal::Writer(lib).Transaction(wctx, statements);
        if (!r) return core::Fail(sql::Wrap("look-alike pairs", r.error()));
        return std::vector<std::string>{};
      });
}

LookRunLock::LookRunLock(const Library& lib) : lib_(&lib) {
  std::unique_lock hold(locks_mu);
  RunLock& l = locks()[lib_];
  ++l.users;
  const auto me = std::this_thread::get_id();
  l.free.wait(hold, [&] { return l.depth == 0 || l.owner == me; });
  l.owner = me;
  ++l.depth;
}

LookRunLock::~LookRunLock() {
  std::unique_lock hold(locks_mu);
  auto it = locks().find(lib_);
  RunLock& l = it->second;
  --l.users;
  if (--l.depth == 0) {
    l.owner = {};
    l.free.notify_all();
  }
  if (l.users == 0) locks().erase(it);
}

}  // namespace lumbra::library
