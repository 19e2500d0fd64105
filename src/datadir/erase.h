// Carrying out a pending erase of all data at start.
#ifndef LUMBRA_DATADIR_ERASE_H_
#define LUMBRA_DATADIR_ERASE_H_

#include <string_view>

#include "datadir/control.h"

namespace lumbra::datadir {

// Erases everything, whatever reset.Everything says: the data folder that
// `location.json` names, the previous folder (unless it is the home folder),
// the folders of reset.Also, then everything in the home folder but the
// control files and the instance lock, then `location.json` and `reset.json`. Only the program's
// own folders are removed: a data folder (see IsDataFolder), or for Also
// also the application's cache folder or a folder inside it or inside the
// home folder, as written and with the links of its folder resolved; never
// "/", the user's home, data or cache folder or a folder holding one of them.
// Refusals are logged; other failures are ignored.
void Erase(std::string_view home, const PendingReset& reset);

}  // namespace lumbra::datadir

#endif  // LUMBRA_DATADIR_ERASE_H_
