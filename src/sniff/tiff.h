// Bounds-checked reading of TIFF structures (whole TIFF files or Exif blocks).
#ifndef LUMBRA_SNIFF_TIFF_H_
#define LUMBRA_SNIFF_TIFF_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumbra::sniff {

// A TIFF-structured byte buffer and its byte order. The buffer is borrowed:
// it must outlive the TIFF.
class TIFF {
 public:
  enum class ByteOrder { kLittleEndian, kBigEndian };

  TIFF(std::string_view data, ByteOrder order) : data_(data), order_(order) {}

  // The buffer read with the byte order of its "II" or "MM" mark, or nullopt
  // when it starts with neither.
  static std::optional<TIFF> FromMark(std::string_view data);

  std::string_view Data() const { return data_; }
  ByteOrder Order() const { return order_; }

  // The 16-bit value at `offset`, or -1 when the offset is negative or the
  // value would end past the buffer.
  int64_t U16(int64_t offset) const;
  // The 32-bit value at `offset`, or -1 likewise.
  int64_t U32(int64_t offset) const;
  // The offset of the entry with tag `tag` in the image file directory at
  // `dir`, or -1. At most the first 1000 entries are looked at. The entry's
  // type is at +2, its count at +4, its value or value offset at +8.
  int64_t Entry(int64_t dir, int tag) const;

 private:
  std::string_view data_;
  ByteOrder order_;
};

}  // namespace lumbra::sniff

#endif  // LUMBRA_SNIFF_TIFF_H_
