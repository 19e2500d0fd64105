// Positioned reads over a file or bytes in memory, and the walk of ISO base
// media boxes over them.
#ifndef LUMBRA_LIVEPHOTO_BOXES_H_
#define LUMBRA_LIVEPHOTO_BOXES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumbra::livephoto::internal {

// Bytes read at positions.
class Source {
 public:
  virtual ~Source() = default;
  // Up to n bytes at offset off (fewer at the end of the data, none for an
  // offset outside it); a read failure otherwise.
  virtual core::Result<std::string> ReadAt(int64_t off, int64_t n) const = 0;
  // Exactly n bytes at off; "unexpected EOF" when fewer are there.
  core::Result<std::string> ReadFull(int64_t off, int64_t n) const;
};

// Bytes in memory.
class Slice : public Source {
 public:
  explicit Slice(std::string_view data) : data_(data) {}
  core::Result<std::string> ReadAt(int64_t off, int64_t n) const override;
  std::string_view Data() const { return data_; }

 private:
  std::string_view data_;
};

// An open file, read with pread; the descriptor stays the caller's.
class FileSource : public Source {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  core::Result<std::string> ReadAt(int64_t off, int64_t n) const override;

 private:
  int fd_;
};

// One box: its four type characters, and its payload [start, end).
struct Box {
  std::string typ;
  int64_t start = 0;
  int64_t end = 0;
};

// The most boxes one walk collects.
inline constexpr size_t kMaxBoxes = 4096;

// The boxes between start and end; the walk stops, without an error, at a
// header that cannot be read, a size smaller than its header or larger than
// the rest, or kMaxBoxes boxes. A size of 0 runs to end; 1 takes a 64-bit
// size after the type.
std::vector<Box> Boxes(const Source& src, int64_t start, int64_t end);

// The first box of that type; none when absent.
std::optional<Box> First(const std::vector<Box>& boxes, std::string_view typ);

// A box's payload, when it is at most limit bytes and reads whole.
std::optional<std::string> Payload(const Source& src, const Box& box,
                                   int64_t limit);

// The big-endian number of size bytes (0 to 8) at off of data; callers check
// the bounds.
uint64_t BigEndian(std::string_view data, int64_t off, int size);

}  // namespace lumbra::livephoto::internal

#endif  // LUMBRA_LIVEPHOTO_BOXES_H_
