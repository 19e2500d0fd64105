// Which folder is the data folder, decided at every start.
#ifndef LUMBRA_DATADIR_RESOLVE_H_
#define LUMBRA_DATADIR_RESOLVE_H_

#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::datadir {

// The data folder to use, given the home folder: first a pending erase
// (`reset.json`) is carried out, then a pending move (`move.json`) finished,
// then `location.json` followed: no "dir" gives the home folder, a "dir" that
// is an existing folder (by an absolute path) gives that folder. Anything else
// is the only failure: "the data folder %s (chosen in Settings → Advanced) is
// not available: connect its drive, or remove %s to start over in %s", which
// wraps core::ErrNotFound.
core::Result<std::string> Resolve(std::string_view home);

}  // namespace lumbra::datadir

#endif  // LUMBRA_DATADIR_RESOLVE_H_
