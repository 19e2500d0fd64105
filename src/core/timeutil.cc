#include "core/timeutil.h"

#include <cstdio>
#include <ctime>

#include "core/format.h"

namespace lumbra::core {

int64_t UnixMilli(Time t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             t.time_since_epoch())
      .count();
}

namespace {

// The first and last whole milliseconds a Time can hold (about the years
// 1677 and 2262: a Time counts nanoseconds).
constexpr int64_t kMinMilli = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  Time::min().time_since_epoch())
                                  .count() + 1;
constexpr int64_t kMaxMilli = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  Time::max().time_since_epoch())
                                  .count();

bool validClock(int y, int mo, int d, int h, int mi, int s) {
  std::chrono::year_month_day day{std::chrono::year(y),
                                  std::chrono::month(static_cast<unsigned>(mo)),
                                  std::chrono::day(static_cast<unsigned>(d))};
  return mo >= 1 && mo <= 12 && d >= 1 && day.ok() && h >= 0 && h <= 23 &&
         mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
}

bool twoDigits(std::string_view text, size_t at) {
  return text[at] >= '0' && text[at] <= '9' && text[at + 1] >= '0' &&
         text[at + 1] <= '9';
}

}  // namespace

Time ToMilli(Time t) { return FromUnixMilli(UnixMilli(t)); }

Time FromUnixMilli(int64_t ms) {
  // Out of range the time stays at the nearest end instead of wrapping
  // around into another century.
  if (ms < kMinMilli) return Time::min();
  if (ms > kMaxMilli) return Time::max();
  return Time(std::chrono::duration_cast<Time::duration>(
      std::chrono::milliseconds(ms)));
}

std::string FormatRFC3339(Time t, bool utc) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                t.time_since_epoch())
                .count();
  int64_t secs = ns / 1000000000;
  int64_t frac = ns % 1000000000;
  if (frac < 0) {
    frac += 1000000000;
    secs -= 1;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (utc) {
    ::gmtime_r(&tt, &tm);
  } else {
    ::localtime_r(&tt, &tm);
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  std::string out = buf;
  if (frac != 0) {
    char f[16];
    std::snprintf(f, sizeof f, "%09lld", static_cast<long long>(frac));
    std::string digits = f;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  long off = tm.tm_gmtoff;
  if (off == 0) {
    out += "Z";
  } else {
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600,
                  (off % 3600) / 60);
    out += buf;
  }
  return out;
}

Result<Time> ParseRFC3339(std::string_view text) {
  // YYYY-MM-DDThh:mm:ss, every field all digits: no signs or spaces.
  if (text.size() < 19 || !twoDigits(text, 0) || !twoDigits(text, 2) ||
      text[4] != '-' || !twoDigits(text, 5) || text[7] != '-' ||
      !twoDigits(text, 8) || text[10] != 'T' || !twoDigits(text, 11) ||
      text[13] != ':' || !twoDigits(text, 14) || text[16] != ':' ||
      !twoDigits(text, 17)) {
    return Fail(Errorf("parsing time %q: not RFC 3339", text));
  }
  auto field = [text](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  int y = field(0, 4), mo = field(5, 2), d = field(8, 2), h = field(11, 2),
      mi = field(14, 2), s = field(17, 2);
  if (!validClock(y, mo, d, h, mi, s)) {
    return Fail(Errorf("parsing time %q: day or time out of range", text));
  }
  std::string_view rest = text.substr(19);
  int64_t frac_ns = 0;
  if (!rest.empty() && rest[0] == '.') {
    rest.remove_prefix(1);
    int digits = 0;
    while (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
      if (digits < 9) frac_ns = frac_ns * 10 + (rest[0] - '0');
      ++digits;
      rest.remove_prefix(1);
    }
    if (digits == 0) return Fail(Errorf("parsing time %q: empty fraction", text));
    for (int k = digits; k < 9; ++k) frac_ns *= 10;
  }
  int64_t offset = 0;
  if (rest == "Z" || rest == "z") {
    offset = 0;
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') &&
             rest[3] == ':' && twoDigits(rest, 1) && twoDigits(rest, 4)) {
    int oh = (rest[1] - '0') * 10 + (rest[2] - '0');
    int om = (rest[4] - '0') * 10 + (rest[5] - '0');
    offset = (oh * 3600 + om * 60) * (rest[0] == '-' ? -1 : 1);
  } else {
    return Fail(Errorf("parsing time %q: bad zone", text));
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  int64_t secs = static_cast<int64_t>(::timegm(&tm)) - offset;
  if (secs <= kMinMilli / 1000 || secs >= kMaxMilli / 1000) {
    return Fail(Errorf("parsing time %q: out of range", text));
  }
  return Time(std::chrono::duration_cast<Time::duration>(
      std::chrono::seconds(secs) + std::chrono::nanoseconds(frac_ns)));
}

}  // namespace lumbra::core
