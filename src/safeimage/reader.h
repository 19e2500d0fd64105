// Byte sources that pictures are decoded from.
#ifndef LUMBRA_SAFEIMAGE_READER_H_
#define LUMBRA_SAFEIMAGE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::safeimage {

// Where a Seek offset counts from.
enum class Whence { kStart, kCurrent, kEnd };

// A source of bytes read in order, optionally able to seek.
class Reader {
 public:
  virtual ~Reader() = default;

  // Reads up to `size` bytes into `buf` and returns how many were read; 0
  // means the end of the data.
  virtual core::Result<size_t> Read(char* buf, size_t size) = 0;

  // Moves to `offset` counted from `whence` and returns the new position from
  // the start. Readers that cannot seek answer core::ErrNotSupported.
  virtual core::Result<int64_t> Seek(int64_t offset, Whence whence);
};

// A seekable reader over bytes it borrows.
class BytesReader final : public Reader {
 public:
  explicit BytesReader(std::string_view data) : data_(data) {}
  core::Result<size_t> Read(char* buf, size_t size) override;
  core::Result<int64_t> Seek(int64_t offset, Whence whence) override;

 private:
  std::string_view data_;
  int64_t pos_ = 0;
};

// A reader over an open file descriptor it borrows; it seeks when the file
// does (regular files, not pipes).
class FileReader final : public Reader {
 public:
  // `name` labels the errors of reads and seeks.
  FileReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  core::Result<size_t> Read(char* buf, size_t size) override;
  core::Result<int64_t> Seek(int64_t offset, Whence whence) override;

 private:
  int fd_;
  std::string name_;
};

}  // namespace lumbra::safeimage

#endif  // LUMBRA_SAFEIMAGE_READER_H_
