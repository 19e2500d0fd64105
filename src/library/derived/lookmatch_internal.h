// The library package's own helpers beside lookmatch.h: the repair of the
// stored pairs, the reset of every print's matching, and a run with a budget
// of the caller's choosing.
#ifndef LUMBRA_LIBRARY_DERIVED_LOOKMATCH_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_LOOKMATCH_INTERNAL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/derived/lookmatch.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The comparisons one run may make.
inline constexpr int64_t kLookMatchBudget = 300000;

// The SQL condition that the look print under the alias `p` is an orphaned
// duplicate: matched 2 without a pair to a live representative's print.
std::string orphanedDuplicate(std::string_view p);

// Clears every stored pair and sets every print back to unmatched, in one
// transaction on conn, so that everything is compared again. Failure:
// "look-alike pairs".
core::Result<void> resetLookPrints(store::sqlitedb::Conn& conn,
                                   const core::Context& ctx);

// The repair at the start of every run: more pairs than 32 × prints + 1000
// reset everything (resetLookPrints); otherwise pairs outside the rules
// (diff not in 0 … 0.75, or a_rid ≥ b_rid) are deleted and orphaned
// duplicates set back to unmatched. Writes hold the library's write lock.
// Failure: "look-alike pairs".
core::Result<void> lookRepair(Library& lib, const core::Context& ctx);

// MatchLookAlikes with the given comparison budget.
core::Result<MatchReport> matchLookAlikes(Library& lib,
                                          const core::Context& ctx,
                                          const MatchProgress& progress,
                                          int64_t budget);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_LOOKMATCH_INTERNAL_H_
