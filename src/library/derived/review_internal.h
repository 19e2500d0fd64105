// The library package's own helpers beside review.h, for its files only.
#ifndef LUMBRA_LIBRARY_DERIVED_REVIEW_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_REVIEW_INTERNAL_H_

#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/derived/review.h"
#include "library/library.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

// The pending tag suggestions (alias x, the tag t) of live, unarchived items
// on the read connection, with the extra conditions and their arguments,
// newest first, then by confidence. Failures: "pending tags".
core::Result<std::vector<PendingTag>> pendingTags(
    const Library& lib, const core::Context& ctx, std::string_view extra,
    const store::sqlitedb::Args& args);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_REVIEW_INTERNAL_H_
