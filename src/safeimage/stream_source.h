// A Reader seen from its current position as a stream that libvips can read,
// with the first bytes taken ahead to tell the format.
#ifndef LUMBRA_SAFEIMAGE_STREAM_SOURCE_H_
#define LUMBRA_SAFEIMAGE_STREAM_SOURCE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "safeimage/reader.h"

namespace lumbra::safeimage {

// Offsets are counted from where the reader stood when Start was called.
// When the reader can seek, every read goes to it; otherwise the bytes taken
// ahead are served first, and (after Record) every byte read is kept so that
// the whole input can be had again.
class StreamSource {
 public:
  explicit StreamSource(Reader& reader) : reader_(reader) {}
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;

  // Takes up to `head_size` first bytes (fewer only at the end of the data).
  core::Result<void> Start(size_t head_size);

  // The first bytes taken by Start.
  std::string_view Head() const { return head_; }

  // Keeps every byte read from a reader that cannot seek, for ReadAll. Call
  // before the first Read.
  void Record() { record_ = true; }

  // Reads up to `size` bytes at the current offset: the count, 0 at the end,
  // -1 on a read error (kept in ReadError).
  int64_t Read(void* buf, int64_t size);

  // Moves like lseek (SEEK_SET, SEEK_CUR, SEEK_END) and returns the new
  // offset; -1 when the reader cannot seek.
  int64_t Seek(int64_t offset, int whence);

  // Every byte from offset 0 to the end. Over a reader that cannot seek this
  // works only before the first Read or after Record, and only once: the
  // source is spent afterwards.
  core::Result<std::string> ReadAll();

  // The reader's error behind a failed Read.
  const std::optional<core::Error>& ReadError() const { return read_error_; }

 private:
  core::Result<void> ReadRest(std::string& out);

  Reader& reader_;
  // The reader's position at Start, when it can seek.
  std::optional<int64_t> start_;
  std::string head_;
  // For a reader that cannot seek: the bytes taken from it so far (only the
  // head unless recording), the current offset and the count taken.
  std::string kept_;
  int64_t offset_ = 0;
  int64_t taken_ = 0;
  bool record_ = false;
  std::optional<core::Error> read_error_;
};

}  // namespace lumbra::safeimage

#endif  // LUMBRA_SAFEIMAGE_STREAM_SOURCE_H_
