// The three control files in the home folder: where the data folder is
// (`location.json`), a move to finish (`move.json`) and an erase to carry out
// (`reset.json`) at the next start.
#ifndef LUMBRA_DATADIR_CONTROL_H_
#define LUMBRA_DATADIR_CONTROL_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/timeutil.h"

namespace lumbra::datadir {

inline constexpr std::string_view kLocationFile = "location.json";
inline constexpr std::string_view kMoveFile = "move.json";
inline constexpr std::string_view kResetFile = "reset.json";
// The lock that keeps a second application from running, kept in the home
// folder when the session has no runtime folder; an erase spares it as it
// spares the control files, since the running application holds it.
inline constexpr std::string_view kInstanceLockFile = "instance.lock";

// The record of `location.json`. Empty texts and a zero MovedAt (the epoch)
// are left out of the file.
struct Location {
  std::string Dir;  // the data folder in use when it is not the home folder
  std::string Previous;  // the folder the data was last moved from
  core::Time MovedAt{};  // when the last move finished
  std::string Failed;    // the message of the last failed move
};

// The record of `move.json`: a move from the data folder in use to a folder
// that already holds a copy of it.
struct PendingMove {
  std::string From;
  std::string To;
};

// The record of `reset.json`: erase all data, and the further folders named.
struct PendingReset {
  bool Everything = false;
  std::vector<std::string> Also;
};

// The path of the control file `name` in the home folder.
std::string ControlPath(std::string_view home, std::string_view name);

// The home folder's `location.json`; an empty Location when the file is
// missing, too large or not a valid record.
Location ReadLocation(std::string_view home);

// The pending move, or nothing when `move.json` is missing or not valid.
std::optional<PendingMove> ReadPendingMove(std::string_view home);

// The pending erase, or nothing when `reset.json` is missing or not valid.
std::optional<PendingReset> ReadPendingReset(std::string_view home);

// Write the record whole and durably (mode 0644) into the home folder.
core::Result<void> WriteLocation(std::string_view home, const Location& loc);
core::Result<void> WritePendingMove(std::string_view home,
                                    const PendingMove& move);
core::Result<void> WritePendingReset(std::string_view home,
                                     const PendingReset& reset);

}  // namespace lumbra::datadir

#endif  // LUMBRA_DATADIR_CONTROL_H_
