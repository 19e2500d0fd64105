#include "i18n/dates.h"

#include <chrono>
#include <ctime>

#include "core/format.h"
#include "i18n/i18n.h"

namespace lumbra::i18n {
namespace {

// Month abbreviations are English in every language.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm LocalTime(core::Time t) {
  // Whole seconds rounded down: to_time_t truncates toward zero, which would
  // move a time before 1970 with a fraction into the next second (and so
  // into the next minute or day at their ends).
  std::time_t tt = static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  return tm;
}

struct Parts {
  int year, month, day;
  std::string clock;  // "15:04"
};

Parts Split(const std::tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
          core::Sprintf("%02d:%02d", tm.tm_hour, tm.tm_min)};
}

}  // namespace

std::string Date(core::Time t) {
  Parts p = Split(LocalTime(t));
  if (Locale() == kChinese)
    return core::Sprintf("%d年%d月%d日", p.year, p.month, p.day);
  return core::Sprintf("%s %d, %d", kMonths[p.month - 1], p.day, p.year);
}

std::string DateTime(core::Time t) {
  Parts p = Split(LocalTime(t));
  const bool this_year =
      p.year == LocalTime(std::chrono::system_clock::now()).tm_year + 1900;
  if (Locale() == kChinese) {
    if (this_year) return core::Sprintf("%d月%d日 %s", p.month, p.day, p.clock);
    return core::Sprintf("%d年%d月%d日 %s", p.year, p.month, p.day, p.clock);
  }
  if (this_year)
    return core::Sprintf("%s %d %s", kMonths[p.month - 1], p.day, p.clock);
  return core::Sprintf("%s %d, %d %s", kMonths[p.month - 1], p.day, p.year,
                       p.clock);
}

}  // namespace lumbra::i18n
