#include "web/times.h"

#include <chrono>
#include <optional>

#include "core/strings.h"

namespace lumbra::web {
namespace {

// A cursor over the text being read.
struct Reader {
  std::string_view s;
  size_t pos = 0;

  bool Done() const { return pos == s.size(); }
  bool Eat(char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Exactly n decimal digits.
  std::optional<int> Digits(size_t n) {
    if (pos + n > s.size()) return std::nullopt;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = s[pos + i];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    pos += n;
    return v;
  }
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;
  int offset_minutes = 0;
};

std::optional<core::Time> Make(const Fields& f) {
  using namespace std::chrono;
  year_month_day ymd{year{f.year}, month{static_cast<unsigned>(f.month)},
                     day{static_cast<unsigned>(f.day)}};
  if (!ymd.ok() || f.hour > 23 || f.minute > 59 || f.second > 59) {
    return std::nullopt;
  }
  auto t = sys_days(ymd) + hours(f.hour) + minutes(f.minute) +
           seconds(f.second) + nanoseconds(f.nanos) - minutes(f.offset_minutes);
  return time_point_cast<core::Time::duration>(t);
}

bool ReadDate(Reader& r, char sep, Fields& f) {
  auto y = r.Digits(4);
  if (!y || !r.Eat(sep)) return false;
  auto m = r.Digits(2);
  if (!m || !r.Eat(sep)) return false;
  auto d = r.Digits(2);
  if (!d) return false;
  f.year = *y;
  f.month = *m;
  f.day = *d;
  return true;
}

bool ReadClock(Reader& r, bool with_seconds, Fields& f) {
  auto h = r.Digits(2);
  if (!h || !r.Eat(':')) return false;
  auto mi = r.Digits(2);
  if (!mi) return false;
  f.hour = *h;
  f.minute = *mi;
  if (!with_seconds) return true;
  if (!r.Eat(':')) return false;
  auto sec = r.Digits(2);
  if (!sec) return false;
  f.second = *sec;
  if (r.pos < r.s.size() && (r.s[r.pos] == '.' || r.s[r.pos] == ',')) {
    ++r.pos;
    size_t start = r.pos;
    int64_t nanos = 0;
    int digits = 0;
    while (r.pos < r.s.size() && r.s[r.pos] >= '0' && r.s[r.pos] <= '9') {
      if (digits < 9) {
        nanos = nanos * 10 + (r.s[r.pos] - '0');
        ++digits;
      }
      ++r.pos;
    }
    if (r.pos == start) return false;
    while (digits++ < 9) nanos *= 10;
    f.nanos = nanos;
  }
  return true;
}

// "Z", "±hh:mm" (colon true) or "±hhmm" (colon false).
bool ReadZone(Reader& r, bool colon, bool allow_z, Fields& f) {
  if (allow_z && r.Eat('Z')) return true;
  int sign = r.Eat('+') ? 1 : r.Eat('-') ? -1 : 0;
  if (sign == 0) return false;
  auto h = r.Digits(2);
  if (!h || (colon && !r.Eat(':'))) return false;
  auto m = r.Digits(2);
  if (!m || *h > 23 || *m > 59) return false;
  f.offset_minutes = sign * (*h * 60 + *m);
  return true;
}

int MonthOf(std::string_view abbr) {
  static constexpr std::string_view kMonths[] = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun",
      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    if (kMonths[i] == abbr) return i + 1;
  }
  return 0;
}

// "Mon, 02 Jan 2006 15:04:05 " and then a numeric zone or a zone name.
bool ReadRFC1123(Reader& r, bool numeric_zone, Fields& f) {
  static constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu",
                                               "Fri", "Sat", "Sun"};
  std::string_view day = r.s.substr(0, 3);
  bool known = false;
  for (std::string_view d : kDays) known = known || d == day;
  if (!known) return false;
  r.pos = 3;
  if (!r.Eat(',') || !r.Eat(' ')) return false;
  auto d = r.Digits(2);
  if (!d || !r.Eat(' ')) return false;
  int month = MonthOf(r.s.substr(r.pos, 3));
  if (month == 0) return false;
  r.pos += 3;
  if (!r.Eat(' ')) return false;
  auto y = r.Digits(4);
  if (!y || !r.Eat(' ')) return false;
  f.year = *y;
  f.month = month;
  f.day = *d;
  if (!ReadClock(r, true, f) || !r.Eat(' ')) return false;
  if (numeric_zone) return ReadZone(r, false, false, f);
  size_t start = r.pos;
  while (r.pos < r.s.size() && r.s[r.pos] >= 'A' && r.s[r.pos] <= 'Z') ++r.pos;
  return r.pos - start >= 3 && r.pos - start <= 5;
}

std::optional<core::Time> TryLayout(std::string_view s, int layout) {
  Reader r{s};
  Fields f;
  bool ok = false;
  switch (layout) {
    case 1:  // RFC 3339, zone with a colon (a fraction or none)
    case 2:
      ok = ReadDate(r, '-', f) && r.Eat('T') && ReadClock(r, true, f) &&
           ReadZone(r, true, true, f);
      break;
    case 3:
      ok = ReadDate(r, '-', f) && r.Eat('T') && ReadClock(r, true, f) &&
           ReadZone(r, false, true, f);
      break;
    case 4:
      ok = ReadDate(r, '-', f) && r.Eat('T') && ReadClock(r, true, f);
      break;
    case 5:
      ok = ReadDate(r, '-', f) && r.Eat(' ') && ReadClock(r, true, f);
      break;
    case 6:
      ok = ReadDate(r, '-', f) && r.Eat('T') && ReadClock(r, false, f) &&
           ReadZone(r, true, true, f);
      break;
    case 7:
      ok = ReadDate(r, '-', f);
      break;
    case 8:
      ok = ReadDate(r, '/', f);
      break;
    case 9:
      ok = ReadRFC1123(r, true, f);
      break;
    case 10:
      ok = ReadRFC1123(r, false, f);
      break;
  }
  if (!ok || !r.Done()) return std::nullopt;
  return Make(f);
}

}  // namespace

core::Time ParseTime(std::string_view text) {
  text = core::TrimSpace(text);
  if (text.empty()) return {};
  for (int layout = 2; layout <= 10; ++layout) {
    if (auto t = TryLayout(text, layout)) return *t;
  }
  return {};
}

}  // namespace lumbra::web
