// Counting and copying a data folder while the program goes on using it, for
// the settings pages that prepare a move.
#ifndef LUMBRA_DATADIR_TREE_H_
#define LUMBRA_DATADIR_TREE_H_

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "datadir/skip.h"

namespace lumbra::datadir {

// Told after each copied file: bytes copied so far, total bytes to copy.
using ProgressFunc = std::function<void(int64_t done, int64_t total)>;

// The total size of the regular files under folder, leaving out what skip
// (optional) names. Entries that vanish or may not be read are passed over
// and a file whose status cannot be read counts nothing; other failures and
// a cancelled context end the count.
core::Result<int64_t> TreeSize(const core::Context& ctx,
                               std::string_view folder,
                               const SkipFunc& skip = nullptr);

// Copies the tree at source into target (created, 0755) in name order:
// folders (0755), links as links with the same target text, regular files
// with CopyVerified; skipped entries and other kinds are left out. An entry
// that vanishes while the copy runs (the program goes on writing) is passed
// over. The first other failure or a cancelled context ends the copy.
// progress is optional.
core::Result<void> CopyTree(const core::Context& ctx, std::string_view source,
                            std::string_view target, const SkipFunc& skip,
                            const ProgressFunc& progress = nullptr);

}  // namespace lumbra::datadir

#endif  // LUMBRA_DATADIR_TREE_H_
