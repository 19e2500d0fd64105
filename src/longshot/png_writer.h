// The writer of long screenshots: an 8-bit RGB PNG written row by row whose
// compressed data is cut into segments that inflate on their own, indexed by
// a private "kvRI" chunk before IEND.
#ifndef LUMBRA_LONGSHOT_PNG_WRITER_H_
#define LUMBRA_LONGSHOT_PNG_WRITER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumbra::longshot {

// A byte destination written strictly forwards; each call writes all of
// data or fails.
using WriteFunc = std::function<core::Result<void>(std::string_view data)>;

// The largest sides NewPNGWriter takes.
inline constexpr int64_t kMaxWriterWidth = 16777216;
inline constexpr int64_t kMaxWriterHeight = 1073741824;
// The most data bytes an IDAT chunk carries.
inline constexpr size_t kIDATBytes = 1048576;
// The file offset of the first IDAT chunk: signature, IHDR and sRGB before it.
inline constexpr uint64_t kFirstIDAT = 46;

// The rows of a segment for a picture width: 2 MiB of raw pixels, kept within
// 16 to 4096 rows.
int SegmentRows(int64_t width);

class PNGWriter {
 public:
  ~PNGWriter();
  PNGWriter(const PNGWriter&) = delete;
  PNGWriter& operator=(const PNGWriter&) = delete;

  // Writes one row of 3 · width bytes R, G, B. A row of the wrong length or
  // one past the height is refused and leaves the writer usable; a write
  // error is final and returned by every later call.
  core::Result<void> WriteRow(std::span<const uint8_t> row);

  // Ends the compressed data and writes the index and IEND; fails with
  // "longshot: the picture has rows missing" before all rows were written.
  // The destination stays open.
  core::Result<void> Close();

  struct State;

 private:
  friend core::Result<std::unique_ptr<PNGWriter>> NewPNGWriter(
      WriteFunc dest, int64_t width, int64_t height, int level);
  explicit PNGWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// Writes the signature, IHDR and sRGB to dest, which must be empty (its
// offsets become the index's file offsets), and returns the writer for the
// rows. Fails with "longshot: bad PNG size" before writing anything for a
// side below 1 or above the limits, and with a write error or the
// compressor's refusal of the level.
core::Result<std::unique_ptr<PNGWriter>> NewPNGWriter(WriteFunc dest,
                                                      int64_t width,
                                                      int64_t height,
                                                      int level);

namespace internal {
// The PNG filter type (0 to 4) the writer picks for cur under prev (3 bytes a
// pixel); only 0 and 1 when first_in_segment. filtered receives that
// filtered row, type byte first.
int ChooseFilter(std::span<const uint8_t> prev, std::span<const uint8_t> cur,
                 bool first_in_segment, std::vector<uint8_t>& filtered);
}  // namespace internal

}  // namespace lumbra::longshot

#endif  // LUMBRA_LONGSHOT_PNG_WRITER_H_
