#include "livephoto/frames.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "ffmpeg/test_util.h"
#include "livephoto/png_frames.h"
#include "testutil/testutil.h"

namespace lumbra::livephoto {
namespace {

const core::Context& kCtx = core::Context::Background();

std::string BE32(uint32_t v) {
  return {char(v >> 24), char(v >> 16 & 255), char(v >> 8 & 255),
          char(v & 255)};
}
std::string Chunk(std::string_view type, const std::string& data) {
  return BE32(static_cast<uint32_t>(data.size())) + std::string(type) + data +
         BE32(0);  // the CRC is not checked
}
std::string Header(uint32_t w, uint32_t h, int depth = 8, int color = 6) {
  return Chunk("IHDR", BE32(w) + BE32(h) +
                           std::string{char(depth), char(color), 0, 0, 0});
}
// A PNG of the given rows (each a filter byte and its bytes), with extra
// chunks after the header.
std::string PNG(uint32_t w, uint32_t h, const std::string& rows,
                const std::string& extra = "") {
  uLongf n = compressBound(rows.size());
  std::string z(n, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &n,
           reinterpret_cast<const Bytef*>(rows.data()), rows.size());
  z.resize(n);
  return "\x89PNG\r\n\x1a\n" + Header(w, h) + extra + Chunk("IDAT", z) +
         Chunk("IEND", "");
}

TEST(UnfilterTest, Table) {
  struct Case {
    int type;
    std::vector<uint8_t> row, prev, want;
  };
  const std::vector<uint8_t> prev = {10, 20, 30, 40, 50, 60, 70, 80};
  const Case kCases[] = {
      {0, {1, 2, 3, 4, 5, 6, 7, 8}, prev, {1, 2, 3, 4, 5, 6, 7, 8}},
      {1, {1, 2, 3, 4, 5, 6, 7, 8}, prev, {1, 2, 3, 4, 6, 8, 10, 12}},
      {2, {1, 2, 3, 4, 250, 6, 7, 8}, prev, {11, 22, 33, 44, 44, 66, 77, 88}},
      {3, {1, 2, 3, 4, 5, 6, 7, 8}, prev, {6, 12, 18, 24, 33, 42, 51, 60}},
      // Paeth: first pixel takes up; then left, up or corner.
      {4, {1, 2, 3, 4, 5, 6, 7, 8}, prev, {11, 22, 33, 44, 55, 66, 77, 88}},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> row = c.row;
    ASSERT_TRUE(
        internal::Unfilter(c.type, row.data(), c.prev.data(), row.size()));
    EXPECT_EQ(row, c.want) << c.type;
  }
  std::vector<uint8_t> row(4);
  auto bad = internal::Unfilter(5, row.data(), prev.data(), 4);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "livephoto: PNG filter 5");
}

// Feeds data byte by byte and in one piece; the frames and the error.
struct Fed {
  std::vector<imgfit::RGBA> frames;
  std::string error;
};
Fed FeedAll(const std::string& data, bool bytewise) {
  Fed out;
  internal::PNGFrames reader([](int, int) { return imgfit::RGBA{}; },
                             [&](imgfit::RGBA f) {
                               out.frames.push_back(std::move(f));
                               return true;
                             });
  core::Result<void> r;
  if (bytewise) {
    for (char c : data) {
      r = reader.Feed(std::string_view(&c, 1));
      if (!r) break;
    }
  } else {
    r = reader.Feed(data);
  }
  if (r) r = reader.End();
  if (!r) out.error = r.error().Message();
  return out;
}

TEST(PNGFramesTest, Frames) {
  // 2 × 2: a Sub row and an Up row; a text chunk between IHDR and IDAT.
  std::string rows =
      std::string("\x01", 1) + std::string{1, 2, 3, 4, 1, 1, 1, 1} +
      std::string("\x02", 1) + std::string{1, 1, 1, 1, 1, 1, 1, 1};
  std::string png = PNG(2, 2, rows, Chunk("tEXt", "Comment\0hello"));
  for (bool bytewise : {false, true}) {
    Fed fed = FeedAll(png + png, bytewise);
    EXPECT_EQ(fed.error, "");
    ASSERT_EQ(fed.frames.size(), 2u);
    EXPECT_EQ(fed.frames[1].Width, 2);
    EXPECT_EQ(
        fed.frames[1].Pix,
        (std::vector<uint8_t>{1, 2, 3, 4, 2, 3, 4, 5, 2, 3, 4, 5, 3, 4, 5, 6}));
  }
  struct Case {
    std::string data;
    std::string error;
  };
  std::string sig = "\x89PNG\r\n\x1a\n";
  const Case kCases[] = {
      {"GIF89a..", "livephoto: not a PNG frame"},
      {sig + Header(16385, 1),
       "livephoto: a PNG frame not 8-bit RGBA (8 bits, colour type 6, "
       "interlace 0)"},
      {sig + Header(4, 4, 16, 2),
       "livephoto: a PNG frame not 8-bit RGBA (16 bits, colour type 2, "
       "interlace 0)"},
      {sig + Chunk("IHDR", "short"), "livephoto: a bad PNG header"},
      {sig + BE32(0x10000001) + "tEXt", "livephoto: a PNG chunk too long"},
      {sig + Chunk("IEND", ""), "livephoto: a PNG frame without a header"},
      // More compressed data than 1 × 1 pixels could need.
      {sig + Header(1, 1) + Chunk("IDAT", std::string(70000, 'x')),
       "livephoto: a PNG frame's data too long"},
      {png.substr(0, 20), "livephoto: unexpected EOF"},
      {png + "\x89PN", ""},  // a cut signature ends the stream
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FeedAll(c.data, false).error, c.error) << c.error;
  }
}

TEST(FramesTest, TwentySecondsAtFifteen) {
  testutil::TempDir dir;
  std::string mov = dir.Join("live.mov");
  ASSERT_EQ(ffmpeg::testing::MakeMedia(
                {"-f", "lavfi", "-i", "testsrc=size=80x60:rate=30:duration=20",
                 "-c:v", "libx264", "-preset", "ultrafast", "file:" + mov}),
            "");
  auto r = Frames(kCtx, ffmpeg::testing::kSystemFFmpeg, mov, 40, 15);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Frames.size(), 150u);
  ASSERT_EQ(r->Times.size(), 150u);
  EXPECT_EQ(r->Times[0].count(), 66'666'666);
  EXPECT_EQ(r->Frames[0].Width, 40);
  EXPECT_EQ(r->Frames[0].Height, 30);
  EXPECT_EQ(r->Frames[0].Pix.size(), 40u * 30 * 4);

  // Scaled down only: a side above the movie's keeps its size.
  auto whole = Frames(kCtx, ffmpeg::testing::kSystemFFmpeg, mov, 1000, 1);
  ASSERT_TRUE(whole) << whole.error().Message();
  EXPECT_EQ(whole->Frames.size(), 20u);
  EXPECT_EQ(whole->Frames[0].Width, 80);
}

TEST(FramesTest, Failures) {
  testutil::TempDir dir;
  auto no_tool = Frames(kCtx, "", dir.Join("x.mov"), 100, 15);
  ASSERT_FALSE(no_tool);
  EXPECT_EQ(no_tool.error().Message(), "livephoto: no ffmpeg");

  testutil::WriteFile(dir.Join("bad.mov"), "not a movie");
  auto bad = Frames(kCtx, ffmpeg::testing::kSystemFFmpeg, dir.Join("bad.mov"),
                    100, 15);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message().rfind("ffmpeg: exit status", 0), 0u)
      << bad.error().Message();

  std::string silent = dir.Join("silent");
  ffmpeg::testing::WriteScript(silent, "exit 0\n");
  auto none = Frames(kCtx, silent, "/m.mov", 100, 15);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "livephoto: no frames in /m.mov");

  // Two good frames, then garbage: the two, and no error.
  std::string rows = std::string("\0\1\2\3\4", 5);
  std::string two = PNG(1, 1, rows) + PNG(1, 1, rows) + "garbage!";
  testutil::WriteFile(dir.Join("frames.bin"), two);
  std::string cat = dir.Join("cat");
  ffmpeg::testing::WriteScript(
      cat, "cat '" + dir.Join("frames.bin") + "'\nexit 1\n");
  auto kept = Frames(kCtx, cat, "/m.mov", 100, 15);
  ASSERT_TRUE(kept) << kept.error().Message();
  EXPECT_EQ(kept->Frames.size(), 2u);
}

TEST(StreamTest, FramesThenCancel) {
  testutil::TempDir dir;
  std::string mov = dir.Join("live.mov");
  ASSERT_EQ(ffmpeg::testing::MakeMedia(
                {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=15:duration=10",
                 "-c:v", "libx264", "-preset", "ultrafast", "file:" + mov}),
            "");
  auto all = Stream(ffmpeg::testing::kSystemFFmpeg, mov, 32, 15, 4);
  int n = 0;
  while (auto frame = all->Next()) {
    EXPECT_EQ(frame->Width, 32);
    all->Recycle(std::move(*frame));
    ++n;
  }
  EXPECT_EQ(n, 150);

  // Cancelling a stream whose queue is full closes it.
  auto part = Stream(ffmpeg::testing::kSystemFFmpeg, mov, 32, 15, 1);
  ASSERT_TRUE(part->Next().has_value());
  part->Cancel();
  int left = 0;
  while (part->Next()) ++left;
  EXPECT_LE(left, 2);
}

}  // namespace
}  // namespace lumbra::livephoto
