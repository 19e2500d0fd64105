// The library package's own helpers beside leftovers.h, for its files only.
#ifndef LUMBRA_LIBRARY_UPKEEP_LEFTOVERS_INTERNAL_H_
#define LUMBRA_LIBRARY_UPKEEP_LEFTOVERS_INTERNAL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/timeutil.h"
#include "library/upkeep/leftovers.h"

namespace lumbra::library {

// The item id of a capture folder (items/<id>/.attachments-N or
// items/<id>/attachments.old-N), or "".
std::string captureOf(std::string_view rel);

// The newest modification time and the summed size of the regular files of
// a file or tree, links not followed, unreadable entries skipped; stops
// when the context ends.
struct TreeStat {
  core::Time Newest{};
  int64_t Bytes = 0;
};
TreeStat treeStat(const core::Context& ctx, const std::string& path);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_LEFTOVERS_INTERNAL_H_
