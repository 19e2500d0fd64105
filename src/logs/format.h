// The line format of the log files.
#ifndef LUMBRA_LOGS_FORMAT_H_
#define LUMBRA_LOGS_FORMAT_H_

#include <string>
#include <string_view>

#include "core/records.h"

namespace lumbra::logs {

// One log file line without its line feed: the local time as
// "2006-01-02 15:04:05.000", the level in capitals padded to 7, the source
// padded to 12 (longer sources whole), the message, and " (job <id>)" when a
// job id is given.
std::string Format(core::Time time, std::string_view level,
                   std::string_view source, std::string_view message,
                   std::string_view job_id);

}  // namespace lumbra::logs

#endif  // LUMBRA_LOGS_FORMAT_H_
