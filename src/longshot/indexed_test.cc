#include "longshot/indexed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "longshot/png_bits.h"
#include "longshot/png_writer.h"
#include "longshot/test_files.h"
#include "platform/encode.h"
#include "platform/picture.h"
#include "safeimage/decode.h"
#include "testutil/testutil.h"

namespace lumbra::longshot {
namespace {

// A source over bytes that records every range read.
class CountingReaderAt final : public ReaderAt {
 public:
  explicit CountingReaderAt(const std::string& data) : inner_(data) {}
  core::Result<size_t> ReadAt(char* buf, size_t n, int64_t off) const override {
    std::lock_guard lock(mu_);
    reads_.push_back({off, static_cast<int64_t>(n)});
    return inner_.ReadAt(buf, n, off);
  }
  std::vector<std::pair<int64_t, int64_t>> Reads() const {
    std::lock_guard lock(mu_);
    return reads_;
  }
  void Reset() {
    std::lock_guard lock(mu_);
    reads_.clear();
  }

 private:
  BytesReaderAt inner_;
  mutable std::mutex mu_;
  mutable std::vector<std::pair<int64_t, int64_t>> reads_;
};

std::unique_ptr<Indexed> Open(const std::string& png) {
  auto idx = ReadIndexed(std::make_shared<BytesReaderAt>(png),
                         static_cast<int64_t>(png.size()));
  if (!idx) {
    ADD_FAILURE() << idx.error().Message();
    return nullptr;
  }
  return std::move(*idx);
}

// Every segment of 699 rows has its own plain colour.
void SegmentColours(int64_t y, std::vector<uint8_t>& row) {
  const auto k = static_cast<uint8_t>(y / 699);
  for (size_t i = 0; i < row.size(); i += 3) {
    row[i] = static_cast<uint8_t>(k * 8);
    row[i + 1] = static_cast<uint8_t>(255 - k * 8);
    row[i + 2] = 40;
  }
}

TEST(IndexedTest, RowsGiveBackWhatWasWritten) {
  const std::string png = testfiles::Write(1000, 2000, testfiles::Varied);
  auto idx = Open(png);
  ASSERT_TRUE(idx);
  EXPECT_EQ(idx->Width, 1000);
  EXPECT_EQ(idx->Height, 2000);
  EXPECT_EQ(idx->SegmentRows(), 699);
  EXPECT_EQ(idx->Segments().size(), 3u);
  struct Case {
    int64_t first, end, want_first, want_end;
  };
  const Case kCases[] = {
      {0, 2000, 0, 2000}, {700, 710, 700, 710}, {-5, 3, 0, 3},
      {1990, 5000, 1990, 2000}, {50, 50, 0, 0}, {698, 700, 698, 700}};
  std::vector<uint8_t> want(3000);
  for (const auto& c : kCases) {
    int64_t next = c.want_first;
    auto r = idx->Rows(c.first, c.end,
                       [&](int64_t y, std::span<const uint8_t> row)
                           -> core::Result<void> {
                         EXPECT_EQ(y, next);
                         testfiles::Varied(y, want);
                         EXPECT_TRUE(std::equal(want.begin(), want.end(), row.begin()))
                             << "row " << y;
                         ++next;
                         return {};
                       });
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(next, c.want_end == 0 ? c.want_first : c.want_end) << c.first;
  }
  // An error of the receiver ends the decoding and comes back unchanged.
  auto stop = idx->Rows(0, 10, [](int64_t, std::span<const uint8_t>) {
    return core::Result<void>(core::Fail("enough"));
  });
  ASSERT_FALSE(stop);
  EXPECT_EQ(stop.error().Message(), "enough");
}

TEST(IndexedTest, FitOfATallPictureInflatesOnlyItsSegments) {
  const std::string png = testfiles::Write(1000, 20000, SegmentColours, 1);
  auto src = std::make_shared<CountingReaderAt>(png);
  auto opened = ReadIndexed(src, static_cast<int64_t>(png.size()));
  ASSERT_TRUE(opened) << opened.error().Message();
  const Indexed& idx = **opened;
  EXPECT_EQ(idx.FitSize(512), std::make_pair(int64_t{26}, int64_t{512}));

  src->Reset();
  auto fit = idx.Fit(512);
  ASSERT_TRUE(fit) << fit.error().Message();
  EXPECT_EQ(fit->Width, 26);
  EXPECT_EQ(fit->Height, 512);
  ASSERT_TRUE(fit->Valid());
  // An output row in the middle of segment k has segment k's colour.
  for (int k : {0, 5, 13, 27}) {
    const int64_t y = (k * 699 + 350) * 512 / 20000;
    const uint8_t* px = fit->Pix.data() + (y * 26 + 13) * 4;
    EXPECT_NEAR(px[0], k * 8, 1) << "segment " << k;
    EXPECT_NEAR(px[1], 255 - k * 8, 1) << "segment " << k;
    EXPECT_EQ(px[3], 255);
  }
  // No segment is inflated by more than two bands.
  int64_t bytes = 0;
  for (auto [off, n] : src->Reads()) bytes += n;
  EXPECT_LT(bytes, static_cast<int64_t>(png.size()) * 2);

  // A region of 100 rows reads only the chunks of the segment holding them.
  src->Reset();
  const auto& segs = idx.Segments();
  auto region = idx.Region({0, 10000, 1000, 10100}, 50, 5);
  ASSERT_TRUE(region) << region.error().Message();
  const int64_t seg = 10000 / 699;
  for (auto [off, n] : src->Reads()) {
    EXPECT_GE(off, static_cast<int64_t>(segs[seg]));
    EXPECT_LT(off, static_cast<int64_t>(segs[seg + 1]) + 8);
  }
  EXPECT_NEAR(region->Pix[0], seg * 8, 1);
}

TEST(IndexedTest, FitSizeNeverEnlarges) {
  struct Case {
    int64_t w, h, side, want_w, want_h;
  };
  const Case kCases[] = {{1000, 20000, 512, 26, 512}, {100, 100, 512, 100, 100},
                         {1000, 20000, 0, 1000, 20000}, {20000, 10, 512, 512, 1},
                         {600, 400, 300, 300, 200}};
  for (const auto& c : kCases) {
    const std::string png =
        testfiles::Write(c.w, c.h, [](int64_t, std::vector<uint8_t>&) {}, 1);
    auto idx = Open(png);
    ASSERT_TRUE(idx);
    EXPECT_EQ(idx->FitSize(c.side), std::make_pair(c.want_w, c.want_h))
        << c.w << "x" << c.h << " in " << c.side;
  }
}

TEST(IndexedTest, RegionsClipAndScale) {
  // Three columns 0, 90, 180 of grey over two rows.
  const std::string png = testfiles::Write(3, 2, [](int64_t, std::vector<uint8_t>& row) {
    for (int x = 0; x < 3; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 90 * x;
  });
  auto idx = Open(png);
  ASSERT_TRUE(idx);
  // Shrinking 3 to 2: 2/3 and 1/3 of the neighbours.
  auto shrunk = idx->Region(idx->Bounds(), 2, 1);
  ASSERT_TRUE(shrunk) << shrunk.error().Message();
  EXPECT_EQ(shrunk->Pix[0], 30);   // (0·1 + 90·0.5) / 1.5
  EXPECT_EQ(shrunk->Pix[4], 150);  // (90·0.5 + 180·1) / 1.5
  // Enlarging a one-pixel-wide region copies it into every column.
  auto wide = idx->Region({1, 0, 2, 2}, 5, 2);
  ASSERT_TRUE(wide);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(wide->Pix[4 * x], 90) << x;
  // A rectangle reaching outside is clipped.
  auto clipped = idx->Region({2, -5, 10, 10}, 1, 1);
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped->Pix[0], 180);

  struct Bad {
    Rect r;
    int64_t w, h;
  };
  const Bad kBad[] = {{{5, 0, 9, 2}, 1, 1}, {{0, 0, 3, 2}, 0, 1},
                      {{0, 0, 3, 2}, 1, -1}, {{0, 0, 3, 2}, 32769, 1},
                      {{0, 0, 3, 2}, 1, 65537}, {{2, 1, 2, 2}, 1, 1}};
  for (const auto& b : kBad) {
    auto r = idx->Region(b.r, b.w, b.h);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "longshot: empty region");
  }
}

TEST(IndexedTest, FitOfMoreThan65536RowsAtFullSizeIsEmpty) {
  const std::string png =
      testfiles::Write(1, 65537, [](int64_t, std::vector<uint8_t>&) {}, 1);
  auto idx = Open(png);
  ASSERT_TRUE(idx);
  auto r = idx->Fit(70000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "longshot: empty region");
  EXPECT_TRUE(idx->Fit(512));
}

TEST(TapsTest, BoxWhenShrinkingBilinearWhenEnlarging) {
  auto shrink = internal::Taps(2, 3);
  ASSERT_EQ(shrink.size(), 2u);
  EXPECT_EQ(shrink[0].I0, 0);
  ASSERT_EQ(shrink[0].W.size(), 2u);
  EXPECT_FLOAT_EQ(shrink[0].W[0], 2.0f / 3);
  EXPECT_FLOAT_EQ(shrink[0].W[1], 1.0f / 3);
  EXPECT_EQ(shrink[1].I0, 1);
  ASSERT_EQ(shrink[1].W.size(), 2u);
  EXPECT_FLOAT_EQ(shrink[1].W[0], 1.0f / 3);
  EXPECT_FLOAT_EQ(shrink[1].W[1], 2.0f / 3);

  auto same = internal::Taps(4, 4);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(same[j].I0, j);
    EXPECT_EQ(same[j].W, std::vector<float>{1});
  }
  auto grow = internal::Taps(4, 2);  // centres -0.25, 0.25, 0.75, 1.25
  EXPECT_EQ(grow[0].W, std::vector<float>{1});
  EXPECT_EQ(grow[1].I0, 0);
  EXPECT_EQ(grow[1].W, (std::vector<float>{0.75f, 0.25f}));
  EXPECT_EQ(grow[3].I0, 1);
  EXPECT_EQ(grow[3].W, std::vector<float>{1});
}

// Sets the big-endian word at off.
void Poke32(std::string& s, size_t off, uint32_t v) {
  internal::PutU32(reinterpret_cast<uint8_t*>(s.data() + off), v);
}

TEST(ReadIndexedTest, RefusesFilesWithoutAValidIndex) {
  const std::string good = testfiles::Write(1000, 2000, testfiles::Varied);
  const auto chunks = testfiles::Chunks(good);
  const size_t index_at = chunks[chunks.size() - 2].offset;
  const size_t index_data = index_at + 8;

  // The same picture saved again by libvips drops the index.
  auto pic = safeimage::DecodeBytes(good, 0);
  ASSERT_TRUE(pic);
  platform::Image img = platform::RetainCGImage(pic->picture.Vips());
  auto resaved = platform::Encode(img, "public.png", 0, -1);
  ASSERT_TRUE(resaved) << resaved.error().Message();

  struct Case {
    const char* name;
    std::string data;
  };
  std::vector<Case> cases;
  cases.push_back({"resaved", *resaved});
  cases.push_back({"cut inside the pixels", good.substr(0, good.size() / 2)});
  cases.push_back({"not a PNG", "GIF89a" + std::string(100, '\0')});
  cases.push_back({"empty", ""});
  {
    std::string s = good;
    Poke32(s, index_data, 2);
    cases.push_back({"version 2", s});
  }
  {
    std::string s = good;
    Poke32(s, index_data + 4, 999);
    cases.push_back({"width differs", s});
  }
  {
    std::string s = good;
    Poke32(s, index_data + 12, 0);
    cases.push_back({"no rows per segment", s});
  }
  {
    std::string s = good;
    Poke32(s, index_data + 16 + 8 + 4, static_cast<uint32_t>(testfiles::Chunks(good)[2].offset + 1));
    cases.push_back({"offset off a chunk", s});
  }
  {
    std::string s = good;
    Poke32(s, index_data + 16 + 8 + 4, 46);  // not above segment 0
    cases.push_back({"offsets not rising", s});
  }
  {
    std::string s = good;
    Poke32(s, 20, 16777216);  // far taller than the file could hold
    cases.push_back({"too tall for the file", s});
  }
  {
    std::string s = good;
    s[25] = 6;  // RGBA
    cases.push_back({"colour type", s});
  }
  {
    std::string s = good;
    s.replace(index_at + 4, 4, "IEND");
    cases.push_back({"IEND before the index", s});
  }
  for (const auto& c : cases) {
    auto idx = ReadIndexed(std::make_shared<BytesReaderAt>(c.data),
                           static_cast<int64_t>(c.data.size()));
    ASSERT_FALSE(idx) << c.name;
    EXPECT_TRUE(idx.error().Is(ErrNotIndexed)) << c.name;
    EXPECT_EQ(idx.error().Message(), "longshot: not a PNG with an index of its rows");
  }
}

TEST(ReadIndexedTest, DamageInsideASegmentFailsItsRows) {
  std::string png = testfiles::Write(1000, 2000, testfiles::Varied);
  auto idx0 = Open(png);
  ASSERT_TRUE(idx0);
  const uint64_t seg1 = idx0->Segments()[1];
  // Ruin the deflate data of segment 1 after its chunk head.
  for (size_t i = seg1 + 8; i < seg1 + 8 + 64; ++i) png[i] = '\xff';
  auto idx = Open(png);
  ASSERT_TRUE(idx);
  EXPECT_TRUE(idx->Rows(0, 699, [](int64_t, std::span<const uint8_t>) {
    return core::Result<void>();
  }));
  auto r = idx->Rows(700, 710, [](int64_t, std::span<const uint8_t>) {
    return core::Result<void>();
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("longshot: row 699: ", 0), 0u)
      << r.error().Message();
  auto region = idx->Fit(100);
  ASSERT_FALSE(region);
  EXPECT_NE(region.error().Message().find("longshot: row 699: "), std::string::npos);
}

TEST(OpenIndexedTest, OpensAFileAndClosesIt) {
  testutil::TempDir dir;
  const std::string path = dir.Join("long.png");
  testutil::WriteFile(path, testfiles::Write(40, 100, testfiles::Varied));
  auto idx = OpenIndexed(path);
  ASSERT_TRUE(idx) << idx.error().Message();
  auto fit = (*idx)->Fit(20);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->Width, 8);
  EXPECT_EQ(fit->Height, 20);
  (*idx)->Close();

  testutil::WriteFile(dir.Join("plain.png"), "not a png at all, longer than 33 bytes....");
  auto plain = OpenIndexed(dir.Join("plain.png"));
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().Is(ErrNotIndexed));
  EXPECT_FALSE(OpenIndexed(dir.Join("missing.png")));
}

}  // namespace
}  // namespace lumbra::longshot
