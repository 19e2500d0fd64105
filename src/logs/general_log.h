// The program's general log (core::Log) pointed at a log ring.
#ifndef LUMBRA_LOGS_GENERAL_LOG_H_
#define LUMBRA_LOGS_GENERAL_LOG_H_

#include <memory>

namespace lumbra::logs {

class Ring;

// Sends every later line of the general log to standard error and into ring,
// one entry per non-blank line of its message, with the line's source ("app"
// when it has none). A line logged as "info" takes the level its words give
// (LevelOfLine), so "upload failed: error 500" counts as an error; "warning"
// and "error" stay. Secrets are masked in both places. The ring is held
// weakly: once it is gone, lines go to standard error only. nullptr restores
// the kernel's own standard-error output.
void UseForGeneralLog(const std::shared_ptr<Ring>& ring);

}  // namespace lumbra::logs

#endif  // LUMBRA_LOGS_GENERAL_LOG_H_
