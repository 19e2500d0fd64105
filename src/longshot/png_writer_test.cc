#include "longshot/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "longshot/png_bits.h"
#include "longshot/test_files.h"
#include "safeimage/decode.h"

namespace lumbra::longshot {
namespace {

using testfiles::Chunks;

TEST(SegmentRowsTest, TwoMebibytesOfPixelsWithinBounds) {
  struct Case {
    int64_t width;
    int rows;
  };
  const Case kCases[] = {{1000, 699}, {32768, 21}, {1, 4096}, {50000, 16}};
  for (const auto& c : kCases) {
    EXPECT_EQ(SegmentRows(c.width), c.rows) << c.width;
  }
}

// Inflates raw deflate data until rows of 1 + 3·width bytes are complete.
std::string InflateRaw(const std::string& data, size_t want) {
  z_stream z{};
  inflateInit2(&z, -15);
  std::string out(want, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(want);
  inflate(&z, Z_SYNC_FLUSH);
  out.resize(want - z.avail_out);
  inflateEnd(&z);
  return out;
}

TEST(PNGWriterTest, ThreeSegmentsIndexedAndReadByLibvips) {
  constexpr int64_t kW = 1000, kH = 2000;
  const std::string png = testfiles::Write(kW, kH, testfiles::Varied);
  ASSERT_EQ(png.substr(0, 8), std::string(internal::kSignature));
  const auto chunks = Chunks(png);
  ASSERT_GE(chunks.size(), 5u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "sRGB");
  EXPECT_EQ(chunks[1].data, std::string(1, '\0'));
  EXPECT_EQ(chunks[2].offset, kFirstIDAT);
  EXPECT_EQ(chunks[2].type, "IDAT");
  EXPECT_EQ(chunks[chunks.size() - 2].type, "kvRI");
  EXPECT_EQ(chunks.back().type, "IEND");
  for (const auto& c : chunks) {
    EXPECT_TRUE(c.crc_ok) << c.type << " at " << c.offset;
    if (c.type == "IDAT") {
      EXPECT_LE(c.data.size(), kIDATBytes);
    }
  }

  const std::string& index = chunks[chunks.size() - 2].data;
  ASSERT_EQ(index.size(), 16u + 24u);
  const auto* p = reinterpret_cast<const uint8_t*>(index.data());
  EXPECT_EQ(internal::GetU32(p), 1u);
  EXPECT_EQ(internal::GetU32(p + 4), kW);
  EXPECT_EQ(internal::GetU32(p + 8), kH);
  EXPECT_EQ(internal::GetU32(p + 12), 699u);
  std::vector<uint64_t> segs;
  for (int k = 0; k < 3; ++k) segs.push_back(internal::GetU64(p + 16 + 8 * k));
  EXPECT_EQ(segs[0], kFirstIDAT);

  // The whole zlib stream, Adler-32 included, inflates to the filtered rows.
  std::string stream;
  for (const auto& c : chunks) {
    if (c.type == "IDAT") stream += c.data;
  }
  EXPECT_EQ(static_cast<uint8_t>(stream[0]), 0x78);
  EXPECT_EQ(static_cast<uint8_t>(stream[1]), 0x9c);
  const size_t row_bytes = 1 + 3 * kW;
  std::string all(row_bytes * kH, '\0');
  uLongf all_len = all.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(all.data()), &all_len,
                       reinterpret_cast<const Bytef*>(stream.data()),
                       stream.size()),
            Z_OK);
  ASSERT_EQ(all_len, all.size());

  // Each segment begins an IDAT chunk and inflates on its own.
  for (int k = 0; k < 3; ++k) {
    const int64_t first = 699 * k;
    EXPECT_LE(static_cast<uint8_t>(all[first * row_bytes]), 1) << "row " << first;
    std::string data;
    bool started = false;
    for (const auto& c : chunks) {
      if (c.offset == segs[k]) started = true;
      if (started && c.type == "IDAT") data += c.data;
    }
    ASSERT_TRUE(started) << k;
    if (k == 0) data = data.substr(2);
    const size_t rows = std::min<int64_t>(699, kH - first);
    EXPECT_EQ(InflateRaw(data, rows * row_bytes),
              all.substr(first * row_bytes, rows * row_bytes))
        << "segment " << k;
  }

  auto decoded = safeimage::DecodeBytes(png, 0);
  ASSERT_TRUE(decoded) << decoded.error().Message();
  EXPECT_EQ(decoded->format, "png");
  const auto& pic = decoded->picture;
  ASSERT_EQ(pic.Width(), kW);
  ASSERT_EQ(pic.Height(), kH);
  ASSERT_EQ(pic.Bands(), 3);
  std::vector<uint8_t> row(3 * kW);
  for (int64_t y : {0, 698, 699, 1398, 1999}) {
    testfiles::Varied(y, row);
    const auto px = pic.Pixels().subspan(y * 3 * kW, 3 * kW);
    EXPECT_TRUE(std::equal(row.begin(), row.end(), px.begin())) << "row " << y;
  }
}

TEST(PNGWriterTest, OneSegmentIndexHoldsOffset46) {
  const std::string png = testfiles::Write(10, 5, testfiles::Varied);
  const auto chunks = Chunks(png);
  const std::string& index = chunks[chunks.size() - 2].data;
  ASSERT_EQ(index.size(), 24u);
  EXPECT_EQ(internal::GetU64(reinterpret_cast<const uint8_t*>(index.data()) + 16),
            46u);
}

TEST(PNGWriterTest, BadSizesRefusedBeforeWriting) {
  struct Case {
    int64_t w, h;
  };
  const Case kCases[] = {{0, 1}, {1, 0}, {-1, 5}, {16777217, 1}, {1, 1073741825}};
  for (const auto& c : kCases) {
    size_t written = 0;
    auto w = NewPNGWriter(
        [&](std::string_view d) -> core::Result<void> {
          written += d.size();
          return {};
        },
        c.w, c.h, 6);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().Message(), "longshot: bad PNG size");
    EXPECT_EQ(written, 0u);
  }
}

TEST(PNGWriterTest, RefusedRowsLeaveTheWriterUsable) {
  std::string out;
  auto w = NewPNGWriter(
      [&](std::string_view d) -> core::Result<void> {
        out.append(d);
        return {};
      },
      2, 2, 6);
  ASSERT_TRUE(w);
  std::vector<uint8_t> row(6, 9), short_row(5, 9);
  auto bad = (*w)->WriteRow(short_row);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "longshot: a row of the wrong width");
  ASSERT_TRUE((*w)->WriteRow(row));
  const size_t before_close = out.size();
  auto missing = (*w)->Close();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "longshot: the picture has rows missing");
  EXPECT_EQ(out.size(), before_close);  // nothing more written
  ASSERT_TRUE((*w)->WriteRow(row));
  auto extra = (*w)->WriteRow(row);
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().Message(), "longshot: more rows than the picture has");
  ASSERT_TRUE((*w)->Close());
  EXPECT_TRUE(safeimage::DecodeBytes(out, 0));
}

TEST(PNGWriterTest, WriteErrorIsFinal) {
  // The destination fails once the first segment is handed over.
  int calls = 0;
  auto w = NewPNGWriter(
      [&](std::string_view) -> core::Result<void> {
        if (++calls > 8) return core::Fail("disk gone");
        return {};
      },
      1000, 2000, 6);
  ASSERT_TRUE(w);
  std::vector<uint8_t> row(3000);
  core::Result<void> r;
  int64_t y = 0;
  for (; y < 2000 && r; ++y) {
    testfiles::Varied(y, row);
    r = (*w)->WriteRow(row);
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "disk gone");
  EXPECT_LT(y, 2000);
  auto again = (*w)->WriteRow(row);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "disk gone");
  auto close = (*w)->Close();
  ASSERT_FALSE(close);
  EXPECT_EQ(close.error().Message(), "disk gone");
}

TEST(ChooseFilterTest, LowestScoreLowerTypeOnTies) {
  struct Case {
    const char* name;
    std::vector<uint8_t> prev, cur;
    bool first;
    int want;
  };
  const Case kCases[] = {
      // Sub and Paeth both score 300 over a zero row: Sub wins the tie.
      {"sub ties paeth", std::vector<uint8_t>(6, 0),
       std::vector<uint8_t>(6, 100), false, 1},
      // The row equals the one above: Up scores 0.
      {"up", {10, 200, 30, 99, 7, 250}, {10, 200, 30, 99, 7, 250}, false, 2},
      // A segment's first row may not look above.
      {"first row", {10, 200, 30, 99, 7, 250}, {10, 200, 30, 99, 7, 250}, true, 0},
      {"all zero", std::vector<uint8_t>(6, 0), std::vector<uint8_t>(6, 0), false, 0},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> filtered;
    EXPECT_EQ(internal::ChooseFilter(c.prev, c.cur, c.first, filtered), c.want)
        << c.name;
    EXPECT_EQ(filtered.size(), c.cur.size() + 1) << c.name;
    EXPECT_EQ(filtered[0], c.want) << c.name;
  }
}

}  // namespace
}  // namespace lumbra::longshot
