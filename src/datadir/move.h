// Finishing at start a move of the data folder that the settings pages
// prepared while the program ran.
#ifndef LUMBRA_DATADIR_MOVE_H_
#define LUMBRA_DATADIR_MOVE_H_

#include <string_view>

#include "core/error.h"
#include "datadir/control.h"

namespace lumbra::datadir {

// Refuses a move that could harm either folder: paths that are not absolute,
// the same folder, one folder inside the other (also through links), a folder
// that CheckNotShared refuses, and a target that holds the home folder or
// holds anything but a data folder or a copy of the source (IsCopyOf).
core::Result<void> CheckPendingMove(std::string_view home,
                                    std::string_view from, std::string_view to);

// Finishes the move: removes `move.json`, brings the copy up to date, copies
// and checks the app database, rewrites its paths and records the new place in
// `location.json`. A failure is logged and recorded under "failed" in
// `location.json`, the old folder stays in use, and the half-made target is
// removed, unless the move was refused by CheckPendingMove, which removes
// nothing.
void FinishMove(std::string_view home, const PendingMove& move);

}  // namespace lumbra::datadir

#endif  // LUMBRA_DATADIR_MOVE_H_
