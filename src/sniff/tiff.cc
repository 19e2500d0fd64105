#include "sniff/tiff.h"

namespace lumbra::sniff {

std::optional<TIFF> TIFF::FromMark(std::string_view data) {
  if (data.starts_with("II")) return TIFF(data, ByteOrder::kLittleEndian);
  if (data.starts_with("MM")) return TIFF(data, ByteOrder::kBigEndian);
  return std::nullopt;
}

namespace {

// The `width`-byte unsigned value at `offset`, or -1 when it lies (partly)
// outside the data.
int64_t Read(std::string_view data, TIFF::ByteOrder order, int64_t offset,
             int width) {
  const auto size = static_cast<int64_t>(data.size());
  if (offset < 0 || offset > size - width) return -1;
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    const int at = order == TIFF::ByteOrder::kBigEndian ? i : width - 1 - i;
    value = value << 8 | static_cast<uint8_t>(data[offset + at]);
  }
  return static_cast<int64_t>(value);
}

}  // namespace

int64_t TIFF::U16(int64_t offset) const {
  return Read(data_, order_, offset, 2);
}

int64_t TIFF::U32(int64_t offset) const {
  return Read(data_, order_, offset, 4);
}

int64_t TIFF::Entry(int64_t dir, int tag) const {
  // A directory outside the buffer reads a count of -1, so no entries; a
  // readable count also keeps dir small enough for the sums below.
  const int64_t count = U16(dir);
  for (int64_t i = 0; i < count && i < 1000; ++i) {
    const int64_t entry = dir + 2 + 12 * i;
    if (U16(entry) == tag) return entry;
  }
  return -1;
}

}  // namespace lumbra::sniff
