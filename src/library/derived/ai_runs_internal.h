// The library package's own helpers beside ai_runs.h, for its files only.
#ifndef LUMBRA_LIBRARY_DERIVED_AI_RUNS_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_AI_RUNS_INTERNAL_H_

#include <cstdint>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/derived/ai_runs.h"
#include "library/library.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

// The statement of LivePage: the item columns of the live items in LiveIDs'
// order, limited to n, with the keyset condition "added_at <= ? AND
// (added_at < ? OR rid < ?)" after a non-zero key.
store::sqlitedb::Statement livePageStatement(PageKey key, int64_t n);

// Deletes every run of the task, in all items, without the library's lock,
// so that the pipeline runs that step again. Failures: "forget ai runs".
core::Result<void> forgetTaskRuns(Library& lib, const core::Context& ctx,
                                  std::string_view task);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_AI_RUNS_INTERNAL_H_
