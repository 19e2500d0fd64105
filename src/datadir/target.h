// The check of a folder proposed as the new place of the data folder.
#ifndef LUMBRA_DATADIR_TARGET_H_
#define LUMBRA_DATADIR_TARGET_H_

#include <string_view>

#include "core/error.h"

namespace lumbra::datadir {

// Refuses the target (both paths cleaned lexically, and compared again with
// their links resolved) when it is the current folder ("that is the folder in
// use"), lies inside it ("the new folder cannot be inside the current one"),
// or holds anything but what SkipData skips without the database and
// ".DS_Store" ("<target> is not empty"). A target that cannot be listed, for
// instance one not made yet, is accepted.
core::Result<void> CheckMoveTarget(std::string_view current,
                                   std::string_view target);

}  // namespace lumbra::datadir

#endif  // LUMBRA_DATADIR_TARGET_H_
