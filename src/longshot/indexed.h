// Reading long screenshots: a PNG with a "kvRI" index of its rows is checked
// on opening and then decoded one segment at a time, so that a fitted picture
// or a region never needs the whole picture in memory.
#ifndef LUMBRA_LONGSHOT_INDEXED_H_
#define LUMBRA_LONGSHOT_INDEXED_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "imgfit/picture.h"

namespace lumbra::longshot {

// "longshot: not a PNG with an index of its rows": every refusal at opening.
extern const core::Error ErrNotIndexed;

// Bytes read at offsets; safe to use from several threads at once.
class ReaderAt {
 public:
  virtual ~ReaderAt() = default;
  // Reads up to n bytes at off into buf and returns how many were read
  // (fewer only at the end of the data).
  virtual core::Result<size_t> ReadAt(char* buf, size_t n,
                                      int64_t off) const = 0;
};

// A ReaderAt over bytes it borrows.
class BytesReaderAt final : public ReaderAt {
 public:
  explicit BytesReaderAt(std::string_view data) : data_(data) {}
  core::Result<size_t> ReadAt(char* buf, size_t n, int64_t off) const override;

 private:
  std::string_view data_;
};

// A rectangle of pixels [X0, X1) × [Y0, Y1).
struct Rect {
  int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  bool operator==(const Rect&) const = default;
};

// Receives a row's index and its 3 · width bytes R, G, B, valid during the
// call; an error ends the decoding and is returned as it is.
using RowFunc =
    std::function<core::Result<void>(int64_t row, std::span<const uint8_t>)>;

class Indexed {
 public:
  Indexed(const Indexed&) = delete;
  Indexed& operator=(const Indexed&) = delete;
  ~Indexed();

  int64_t Width = 0;
  int64_t Height = 0;

  // Closes the file that OpenIndexed opened; a source handed to ReadIndexed
  // stays the caller's.
  void Close();

  // (0, 0) to (Width, Height).
  Rect Bounds() const { return {0, 0, Width, Height}; }
  // The rows per segment and the file offsets of the segments.
  int SegmentRows() const { return seg_rows_; }
  const std::vector<uint64_t>& Segments() const { return segs_; }

  // The size of the picture fitted within side (never enlarged): the full
  // size for a side below 1 or not smaller than the longer side.
  std::pair<int64_t, int64_t> FitSize(int64_t side) const;
  // Region of Bounds at FitSize.
  core::Result<imgfit::RGBA> Fit(int64_t side) const;
  // The part of the picture inside rect (clipped to it), scaled to exactly
  // width × height, opaque, decoded in up to 8 bands at once. Fails with
  // "longshot: empty region" for an empty clip or an output side below 1 or
  // above 32768 × 65536, and with the failed bands' errors joined.
  core::Result<imgfit::RGBA> Region(Rect rect, int64_t width,
                                    int64_t height) const;
  // Decodes rows [first, end) in order into fn, inflating from the segment
  // that holds first. Damage fails with "longshot: row %d: %w".
  core::Result<void> Rows(int64_t first, int64_t end, const RowFunc& fn) const;

 private:
  friend core::Result<std::unique_ptr<Indexed>> ReadIndexed(
      std::shared_ptr<const ReaderAt> source, int64_t size);
  friend core::Result<std::unique_ptr<Indexed>> OpenIndexed(
      const std::string& path);
  Indexed() = default;

  std::shared_ptr<const ReaderAt> r_;
  int fd_ = -1;
  int64_t size_ = 0;
  int seg_rows_ = 0;
  std::vector<uint64_t> segs_;
};

// Opens the file at path and checks it as ReadIndexed does; the file stays
// open until Close or the end of the Indexed.
core::Result<std::unique_ptr<Indexed>> OpenIndexed(const std::string& path);

// Checks the signature, IHDR (8-bit RGB, not interlaced, at most 32768 wide
// and 16777216 high, not wildly larger than the file) and the "kvRI" index
// of the size bytes of source. Every failed check gives ErrNotIndexed.
core::Result<std::unique_ptr<Indexed>> ReadIndexed(
    std::shared_ptr<const ReaderAt> source, int64_t size);

namespace internal {
// One output pixel's weights over source pixels I0, I0 + 1, ...
struct Tap {
  int64_t I0 = 0;
  std::vector<float> W;
};
// The taps of n outputs over m source pixels: bilinear when enlarging, a box
// filter otherwise.
std::vector<Tap> Taps(int64_t n, int64_t m);
}  // namespace internal

}  // namespace lumbra::longshot

#endif  // LUMBRA_LONGSHOT_INDEXED_H_
