// Lines of the protocol: reading them from a descriptor within maxLine, and
// writing whole lines under one lock, turning a line that cannot go out into
// an answer that can.
#ifndef LUMBRA_ENGINE_PROTOCOL_FRAMING_H_
#define LUMBRA_ENGINE_PROTOCOL_FRAMING_H_

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "engine/protocol/constants.h"
#include "engine/protocol/errors.h"

namespace lumbra::engine::protocol {

// One line read, without its line feed (and a carriage return before it).
struct Line {
  std::string text;       // empty when overlong
  size_t length = 0;      // the line's length in bytes
  bool overlong = false;  // longer than the limit; its bytes were skipped
  std::string id;         // of an overlong line: the id it begins with, if any
};

// Reads lines from a descriptor, holding at most limit bytes of one line: a
// longer line is skipped to its line feed and reported by its length and
// the "id" its text begins with. Not thread-safe.
class LineReader {
 public:
  explicit LineReader(int fd, size_t limit = maxLine);

  // The next line; nothing at the end of input (a last line without a line
  // feed is still returned). timeout_ms below 0 waits for ever; a read
  // failure or a timeout is an error.
  core::Result<std::optional<Line>> Next(int timeout_ms = -1);

 private:
  int fd_;
  size_t limit_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
};

// s trimmed of spaces, tabs and the other Unicode space separators at both
// ends.
std::string_view TrimLine(std::string_view s);

// The value of "id" when text begins with {"id":"..." (blanks allowed
// around the punctuation); "" otherwise.
std::string LeadingID(std::string_view text);

// The worker's one writer of protocol lines: each message is encoded on the
// caller's thread and written whole, with its line feed, under the lock.
// A response over maxLine goes out as a failure of its id instead, an
// overlong notification is dropped, and a result that cannot be encoded is
// answered "internal"; what is dropped is logged through log.
class LineWriter {
 public:
  LineWriter(int fd, std::function<void(std::string_view)> log, size_t limit = maxLine);

  // Answers request id of method with the JSON text of its result, or with
  // the error that kept the result from being written.
  void Respond(std::string_view id, std::string_view method, core::Result<std::string> result);
  // Answers request id with an error.
  void Fail(std::string_view id, const RPCError& error);
  // Sends a notification with the JSON text of its params.
  void Notify(std::string_view method, core::Result<std::string> params);
  // Writes a finished line as it is (for tests that need bad lines); false
  // when the write failed.
  bool WriteRaw(std::string_view line);

 private:
  bool WriteLine(std::string line);

  int fd_;
  std::function<void(std::string_view)> log_;
  size_t limit_;
  std::mutex mu_;
};

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_FRAMING_H_
