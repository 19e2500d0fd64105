#include "i18n/dates.h"

#include <gtest/gtest.h>

#include <ctime>

#include "i18n/i18n.h"

namespace lumbra::i18n {
namespace {

const std::string kLocales = std::string(LUMBRA_TESTDATA) + "/locales";

// The time of a local date and time.
core::Time Local(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

int ThisYear() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

TEST(DatesTest, BothLanguages) {
  const int year = ThisYear();
  const std::string y = std::to_string(year);
  const std::string last = std::to_string(year - 1);
  struct Case {
    std::string_view locale;
    std::string got, want;
  };
  std::vector<Case> cases;
  for (std::string_view locale : {"en", "zh-Hans"}) {
    internal::SetLocaleFrom(kLocales, locale);
    const bool en = locale == "en";
    cases.push_back({locale, Date(Local(2026, 3, 5, 9, 7)),
                     en ? "Mar 5, 2026" : "2026年3月5日"});
    cases.push_back({locale, Date(Local(1999, 12, 31, 23, 59)),
                     en ? "Dec 31, 1999" : "1999年12月31日"});
    // This year: no year.
    cases.push_back({locale, DateTime(Local(year, 3, 5, 9, 7)),
                     en ? "Mar 5 09:07" : "3月5日 09:07"});
    cases.push_back({locale, DateTime(Local(year, 1, 1, 0, 0)),
                     en ? "Jan 1 00:00" : "1月1日 00:00"});
    // The last minute of last year: with the year.
    cases.push_back(
        {locale, DateTime(Local(year - 1, 12, 31, 23, 59)),
         en ? "Dec 31, " + last + " 23:59" : last + "年12月31日 23:59"});
    cases.push_back({locale, DateTime(Local(year + 1, 7, 14, 15, 4)),
                     en ? "Jul 14, " + std::to_string(year + 1) + " 15:04"
                        : std::to_string(year + 1) + "年7月14日 15:04"});
  }
  internal::SetLocaleFrom(kLocales, "en");
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.locale;
}

TEST(DatesTest, FractionsOfASecondRoundDown) {
  internal::SetLocaleFrom(kLocales, "en");
  using std::chrono::milliseconds;
  struct Case {
    core::Time t;
    std::string_view date, date_time;
  };
  const Case kCases[] = {
      // Before 1970 the time since the epoch is negative: half a second
      // before midnight is still the old day and the old minute.
      {Local(1969, 12, 30, 23, 59) + milliseconds(59500), "Dec 30, 1969",
       "Dec 30, 1969 23:59"},
      {Local(1965, 5, 1, 10, 15) + milliseconds(59999), "May 1, 1965",
       "May 1, 1965 10:15"},
      {Local(2001, 5, 1, 10, 15) + milliseconds(59999), "May 1, 2001",
       "May 1, 2001 10:15"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Date(c.t), c.date);
    EXPECT_EQ(DateTime(c.t), c.date_time);
  }
}

TEST(DatesTest, MonthAbbreviations) {
  internal::SetLocaleFrom(kLocales, "en");
  const char* kWant[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(Date(Local(2001, m, 28, 12, 0)),
              std::string(kWant[m - 1]) + " 28, 2001");
  }
}

}  // namespace
}  // namespace lumbra::i18n
