#include "logs/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

namespace lumbra::logs {
namespace {

// 2024-03-05 07:08:09.045 in local time.
core::Time LocalTime() {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 7;
  tm.tm_min = 8;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) +
         std::chrono::milliseconds(45);
}

TEST(FormatTest, WritesOneFileLine) {
  struct Case {
    const char* name;
    const char* level;
    const char* source;
    const char* message;
    const char* job_id;
    const char* want;
  };
  const Case kCases[] = {
      {"padded level and source", "info", "app", "started", "",
       "2024-03-05 07:08:09.045 INFO    app          started"},
      {"warning fills the level", "warning", "logs", "x", "",
       "2024-03-05 07:08:09.045 WARNING logs         x"},
      {"job id", "error", "engine:gpu", "failed", "01HZX",
       "2024-03-05 07:08:09.045 ERROR   engine:gpu   failed (job 01HZX)"},
      {"long source written whole", "info", "a-very-long-source", "m", "",
       "2024-03-05 07:08:09.045 INFO    a-very-long-source m"},
      {"source padded by characters", "info", "f\xc3\xa4mily", "m", "",
       "2024-03-05 07:08:09.045 INFO    f\xc3\xa4mily       m"},
      {"empty message keeps the blank", "info", "app", "", "",
       "2024-03-05 07:08:09.045 INFO    app          "},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Format(LocalTime(), c.level, c.source, c.message, c.job_id), c.want) << c.name;
  }
}

}  // namespace
}  // namespace lumbra::logs
