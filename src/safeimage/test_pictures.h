// Pictures and readers made by the tests of this package.
#ifndef LUMBRA_SAFEIMAGE_TEST_PICTURES_H_
#define LUMBRA_SAFEIMAGE_TEST_PICTURES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "safeimage/reader.h"

namespace lumbra::safeimage::imagetest {

// The samples of the test pattern: 8 bits, interleaved, row after row.
std::vector<uint8_t> Pattern(int width, int height, int bands);

// A width × height picture with 3 bands (4 with `alpha`) of a varied pattern,
// encoded by libvips as "jpeg", "png", "gif", "tiff" or "webp" (lossless), or
// written by hand as an uncompressed 24-bit "bmp".
std::string Encode(std::string_view format, int width, int height,
                   bool alpha = false);

// A lossless 64 × 48 WebP whose header reads well and whose image data is
// ruined, so that reading fails only when the pixels are decoded.
std::string RuinedWebP();

// A reader over bytes that cannot seek, the way a pipe reads.
class StreamReader final : public Reader {
 public:
  explicit StreamReader(std::string_view data) : data_(data) {}
  core::Result<size_t> Read(char* buf, size_t size) override;

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// A reader over bytes, seekable or not, that counts the bytes read and fails
// with `error` once `fail_after` bytes have been read.
class CountingReader final : public Reader {
 public:
  CountingReader(std::string_view data, bool seekable,
                 size_t fail_after = SIZE_MAX,
                 core::Error error = core::Error("read failed"))
      : bytes_(data),
        seekable_(seekable),
        fail_after_(fail_after),
        error_(std::move(error)) {}
  core::Result<size_t> Read(char* buf, size_t size) override;
  core::Result<int64_t> Seek(int64_t offset, Whence whence) override;
  size_t BytesRead() const { return read_; }

 private:
  BytesReader bytes_;
  bool seekable_;
  size_t fail_after_;
  core::Error error_;
  size_t read_ = 0;
};

}  // namespace lumbra::safeimage::imagetest

#endif  // LUMBRA_SAFEIMAGE_TEST_PICTURES_H_
