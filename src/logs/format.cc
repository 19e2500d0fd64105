#include "logs/format.h"

#include <chrono>
#include <ctime>

#include "core/format.h"

namespace lumbra::logs {
namespace {

// "2006-01-02 15:04:05.000" in local time, always 23 characters.
std::string LocalStamp(core::Time time) {
  using namespace std::chrono;
  auto since = time.time_since_epoch();
  auto secs = floor<seconds>(since);
  auto millis = duration_cast<milliseconds>(since - secs).count();
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, static_cast<int>(millis));
  return buf;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

std::string Format(core::Time time, std::string_view level,
                   std::string_view source, std::string_view message,
                   std::string_view job_id) {
  std::string line = core::Sprintf("%s %-7s %-12s %s", LocalStamp(time),
                                   Upper(level), source, message);
  if (!job_id.empty()) {
    line += " (job ";
    line += job_id;
    line += ')';
  }
  return line;
}

}  // namespace lumbra::logs
