#include "libbackup/schedule.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/timeutil.h"

namespace lumbra::libbackup {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

// 10:00 on day 1.
const core::Time kDay1 = core::FromUnixMilli(1'765'000'800'000);

settings::LibraryBackup On(std::string every = "day") {
  settings::LibraryBackup b;
  b.Library = "L1";
  b.On = true;
  b.Every = std::move(every);
  b.Folder = "/backups";
  return b;
}

TEST(NextTest, Cases) {
  struct Case {
    const char* name;
    settings::LibraryBackup b;
    core::Time want;
  };
  auto with = [](settings::LibraryBackup b, auto change) {
    change(b);
    return b;
  };
  const Case kCases[] = {
      {"off", with(On(), [](auto& b) { b.On = false; b.LastOK = kDay1; }), core::Time{}},
      {"no folder", with(On(), [](auto& b) { b.Folder = ""; b.LastOK = kDay1; }), core::Time{}},
      {"never tried", On(), core::Time{}},
      {"daily after a success", with(On(), [](auto& b) { b.LastOK = kDay1; }), kDay1 + hours(24)},
      {"weekly after a success", with(On("week"), [](auto& b) { b.LastOK = kDay1; }),
       kDay1 + hours(7 * 24)},
      {"any other word is daily", with(On("Week"), [](auto& b) { b.LastOK = kDay1; }),
       kDay1 + hours(24)},
      {"tried, never succeeded",
       with(On(), [](auto& b) { b.LastTry = kDay1; }), kDay1},
      {"one failure: 30 minutes after the try",
       with(On(), [](auto& b) { b.LastTry = kDay1; b.Failures = 1; }), kDay1 + minutes(30)},
      {"two failures, the retry later than planned",
       with(On(), [](auto& b) {
         b.LastOK = kDay1;
         b.LastTry = kDay1 + hours(25);
         b.Failures = 2;
       }),
       kDay1 + hours(27)},
      {"three failures: 6 hours",
       with(On(), [](auto& b) {
         b.LastOK = kDay1;
         b.LastTry = kDay1 + hours(25);
         b.Failures = 3;
       }),
       kDay1 + hours(31)},
      {"ten failures: still 6 hours",
       with(On(), [](auto& b) { b.LastTry = kDay1; b.Failures = 10; }), kDay1 + hours(6)},
      {"the planned time later than the retry",
       with(On("week"), [](auto& b) {
         b.LastOK = kDay1;
         b.LastTry = kDay1 + hours(1);
         b.Failures = 1;
       }),
       kDay1 + hours(7 * 24)},
      {"failures without a try count for nothing",
       with(On(), [](auto& b) { b.LastOK = kDay1; b.Failures = 2; }), kDay1 + hours(24)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Next(c.b), c.want);
  }
}

TEST(DueTest, Cases) {
  struct Case {
    const char* name;
    settings::LibraryBackup b;
    core::Time now;
    bool late_only;
    bool want;
  };
  auto ok = [](settings::LibraryBackup b, core::Time last_ok) {
    b.LastOK = last_ok;
    return b;
  };
  settings::LibraryBackup off = ok(On(), kDay1);
  off.On = false;
  settings::LibraryBackup no_folder = On();
  no_folder.Folder = "";
  const core::Time now = kDay1 + hours(24 * 10);
  const Case kCases[] = {
      {"off", off, now, false, false},
      {"on without a folder, never tried", no_folder, now, false, false},
      {"never tried", On(), now, false, true},
      {"never tried, on battery", On(), now, true, true},
      {"weekly, success 6 days ago", ok(On("week"), now - hours(6 * 24)), now, false, false},
      {"weekly, success 7 days ago", ok(On("week"), now - hours(7 * 24)), now, false, true},
      {"daily, 3 hours overdue", ok(On(), now - hours(27)), now, false, true},
      {"daily, 3 hours overdue on battery", ok(On(), now - hours(27)), now, true, false},
      {"daily, 23 hours overdue on battery", ok(On(), now - hours(47)), now, true, false},
      {"daily, 24 hours overdue on battery", ok(On(), now - hours(48)), now, true, true},
      {"daily, not yet", ok(On(), now - hours(23)), now, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Due(c.b, c.now, c.late_only), c.want);
  }
}

}  // namespace
}  // namespace lumbra::libbackup
