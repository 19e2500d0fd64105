// When a library's next automatic backup is due: pure functions of its
// stored backup settings.
#ifndef LUMBRA_LIBBACKUP_SCHEDULE_H_
#define LUMBRA_LIBBACKUP_SCHEDULE_H_

#include <chrono>

#include "core/timeutil.h"
#include "settings/library.h"

namespace lumbra::libbackup {

// How late a backup must be before it runs on battery power.
inline constexpr std::chrono::hours kLateOnly{24};

// The time of the next automatic backup: the zero time when backups are off
// or have no folder, and when none was ever tried (due at once). Planned is
// the last success plus a day (a week for "week"), else the last try; after
// failures it is at least the last try plus 30 minutes (one failure), 2 hours
// (two) or 6 hours (three or more).
core::Time Next(const settings::LibraryBackup& b);

// True when backups are on with a folder and now is not before Next; with
// late_only (on battery power) Next must also be zero or 24 hours past.
bool Due(const settings::LibraryBackup& b, core::Time now, bool late_only);

}  // namespace lumbra::libbackup

#endif  // LUMBRA_LIBBACKUP_SCHEDULE_H_
