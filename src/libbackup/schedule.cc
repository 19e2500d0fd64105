#include "libbackup/schedule.h"

#include <algorithm>

namespace lumbra::libbackup {
namespace {

bool Scheduled(const settings::LibraryBackup& b) { return b.On && !b.Folder.empty(); }

std::chrono::minutes RetryDelay(int64_t failures) {
  if (failures <= 1) return std::chrono::minutes(30);
  if (failures == 2) return std::chrono::hours(2);
  return std::chrono::hours(6);
}

}  // namespace

core::Time Next(const settings::LibraryBackup& b) {
  if (!Scheduled(b)) return core::Time{};
  const core::Time zero{};
  core::Time planned = b.LastOK != zero ? b.LastOK + b.Interval() : b.LastTry;
  if (b.Failures <= 0 || b.LastTry == zero) return planned;
  return std::max(b.LastTry + RetryDelay(b.Failures), planned);
}

bool Due(const settings::LibraryBackup& b, core::Time now, bool late_only) {
  if (!Scheduled(b)) return false;
  core::Time next = Next(b);
  if (next == core::Time{}) return true;
  if (now < next) return false;
  return !late_only || now - next >= kLateOnly;
}

}  // namespace lumbra::libbackup
