// The byte writer through which a text log (the program's general log, a
// child process's output) reaches the ring line by line.
#ifndef LUMBRA_LOGS_LINE_WRITER_H_
#define LUMBRA_LOGS_LINE_WRITER_H_

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/records.h"

namespace lumbra::logs {

class Ring;

// The level of a text log line, read from its words in any letter case:
// "panic", "error" or "fatal" give "error"; else "warn" gives "warning";
// else "info".
core::Severity LevelOfLine(std::string_view line);

class LineWriter {
 public:
  // Made by Ring::Writer. Lines written after the ring is gone are dropped.
  LineWriter(std::weak_ptr<Ring> ring, std::string source);

  // Takes bytes; each complete line that is not blank becomes an entry of the
  // writer's source with the level of LevelOfLine. The unfinished last line
  // waits for its line feed. Always reports all bytes as written.
  size_t Write(std::string_view bytes);

 private:
  const std::weak_ptr<Ring> ring_;
  const std::string source_;
  std::mutex mu_;
  std::string pending_;  // the unfinished last line
};

}  // namespace lumbra::logs

#endif  // LUMBRA_LOGS_LINE_WRITER_H_
