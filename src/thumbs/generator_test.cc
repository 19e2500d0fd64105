#include "thumbs/generator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "childproc/run.h"
#include "core/format.h"
#include "ffmpeg/tool.h"
#include "platform/encode.h"
#include "platform/picture.h"
#include "platform/picture_decode.h"
#include "testutil/testutil.h"
#include "thumbs/generator_internal.h"
#include "thumbs/generator_test_media.h"

namespace lumbra::thumbs {
namespace {

namespace fs = std::filesystem;
using thumbtest::Ffmpeg;
using thumbtest::MakeMedia;
using thumbtest::PictureFile;
using thumbtest::SizeOf;

const core::Context kCtx = core::Context::Background();

Options Opts() {
  Options o;
  o.Size = 512;
  o.Quality = 0.75;
  return o;
}

TEST(LongTest, SidesByShape) {
  struct Case {
    int64_t w, h;
    int want;
  };
  const Case kCases[] = {
      {1000, 800, 512},    {800, 1000, 512},     {1000, 600, 640},
      {3000, 1000, 768},   {1170, 25000, 2048},  {0, 0, 512},
      {4000, 3000, 512},   {2000, 1000, 768},    {8000, 1000, 2048},
      {6000, 1000, 1536},  {1600, 1000, 614},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Long(c.w, c.h, 512), c.want) << c.w << "x" << c.h;
  }
}

TEST(GeneratorTest, PicturesGetTheirSideAndFormat) {
  testutil::TempDir tmp;
  Generator gen(Opts());
  struct Case {
    const char* what;
    int w, h;
    bool half_transparent;
    const char* ext;
    int thumb_w, thumb_h;
  };
  const Case kCases[] = {
      {"1000 x 600 grows to 640", 1000, 600, false, "jpg", 640, 384},
      {"4:3 gets 512", 1200, 900, false, "jpg", 512, 384},
      {"a half-transparent pixel makes a PNG", 800, 600, true, "png", 512,
       384},
      {"small pictures are not enlarged", 100, 60, false, "jpg", 100, 60},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string src = tmp.Join("src.png");
    PictureFile(src, c.w, c.h, c.half_transparent, "public.png");
    const std::string base = tmp.Join("thumbs/ab/item");
    auto t = gen.Thumbnail(kCtx, src, "image", base);
    ASSERT_TRUE(t) << t.error().Message();
    EXPECT_EQ(t->State, "ready");
    EXPECT_EQ(t->Ext, c.ext);
    EXPECT_EQ(t->Width, c.thumb_w);
    EXPECT_EQ(t->Height, c.thumb_h);
    EXPECT_EQ(t->SourceWidth, c.w);
    EXPECT_EQ(t->SourceHeight, c.h);
    EXPECT_EQ(t->PrimaryColor.size(), 7u);
    auto size = SizeOf(base + "." + c.ext);
    EXPECT_EQ(size.first, c.thumb_w);
    EXPECT_EQ(size.second, c.thumb_h);
  }
}

TEST(GeneratorTest, ANewThumbnailDeletesTheOtherExtension) {
  testutil::TempDir tmp;
  Generator gen(Opts());
  const std::string base = tmp.Join("thumbs/ab/item");
  const std::string opaque = tmp.Join("opaque.jpg");
  const std::string clear = tmp.Join("clear.png");
  PictureFile(opaque, 300, 200, false, "public.jpeg");
  PictureFile(clear, 300, 200, true, "public.png");

  ASSERT_TRUE(gen.Thumbnail(kCtx, opaque, "image", base));
  EXPECT_TRUE(fs::exists(base + ".jpg"));
  auto t = gen.Thumbnail(kCtx, clear, "image", base);
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(t->Ext, "png");
  EXPECT_TRUE(fs::exists(base + ".png"));
  EXPECT_FALSE(fs::exists(base + ".jpg")) << "the earlier JPEG is deleted";
  ASSERT_TRUE(gen.Thumbnail(kCtx, opaque, "image", base));
  EXPECT_FALSE(fs::exists(base + ".png")) << "the earlier PNG is deleted";
}

TEST(GeneratorTest, KindsWithoutAThumbnail) {
  testutil::TempDir tmp;
  Options o = Opts();
  int peaks_calls = 0;
  o.Peaks = [&](const core::Context&, std::string_view) {
    ++peaks_calls;
    return core::Result<ffmpeg::Peaks>(core::Fail(ffmpeg::ErrNoAudio));
  };
  Generator gen(o);
  const std::string base = tmp.Join("thumbs/ab/item");
  // Unreadable and missing: a colour is never read.
  const std::string colour = tmp.Join("colour.json");
  testutil::WriteFile(colour, "{}");
  ::chmod(colour.c_str(), 0);
  struct Case {
    const char* what;
    std::string path;
    const char* kind;
  };
  const Case kCases[] = {
      {"a colour", colour, "color"},
      {"a missing colour", tmp.Join("nothing"), "color"},
      {"a web item without a cover", tmp.Join("page.html"), "web"},
      {"a video without ffmpeg", tmp.Join("clip.mp4"), "video"},
      {"a sound without an audio stream", tmp.Join("a.wav"), "audio"},
  };
  for (const auto& c : kCases) {
    auto t = gen.Thumbnail(kCtx, c.path, c.kind, base);
    ASSERT_TRUE(t) << c.what << ": " << t.error().Message();
    EXPECT_EQ(t->State, "none") << c.what;
  }
  EXPECT_EQ(peaks_calls, 1);
  EXPECT_FALSE(fs::exists(tmp.Join("thumbs"))) << "nothing is written";

  Generator no_peaks(Opts());
  auto t = no_peaks.Thumbnail(kCtx, tmp.Join("a.wav"), "audio", base);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->State, "none");
}

TEST(GeneratorTest, ExternalThumbnailersComeFirst) {
  testutil::TempDir tmp;
  const std::string made = tmp.Join("made.png");
  PictureFile(made, 200, 100, false, "public.png");
  bool cleaned = false;
  std::string answer = "picture";
  Options o = Opts();
  o.External = [&](const core::Context&, std::string_view path, int size) {
    EXPECT_EQ(size, 512);
    External e;
    if (answer == "none") {
      e.Handled = true;
      e.Err = core::Errorf("format: %w", ErrNoThumbnail);
    } else if (answer == "picture") {
      e.Handled = true;
      e.File = made;
      e.Cleanup = [&] { cleaned = true; };
    }
    return e;
  };
  Generator gen(o);
  const std::string base = tmp.Join("thumbs/ab/item");
  auto t = gen.Thumbnail(kCtx, tmp.Join("doc.xyz"), "other", base);
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(t->State, "ready");
  EXPECT_EQ(t->Width, 200);
  EXPECT_TRUE(cleaned);

  // Handled with "no thumbnail": no built-in route is tried (an image
  // would have made one).
  answer = "none";
  const std::string photo = tmp.Join("photo.png");
  PictureFile(photo, 50, 50, false, "public.png");
  t = gen.Thumbnail(kCtx, photo, "image", tmp.Join("thumbs/cd/other"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->State, "none");
}

TEST(GeneratorTest, FontsAreDrawnAsOpaqueSamples) {
  testutil::TempDir tmp;
  Generator gen(Opts());
  auto t = gen.Thumbnail(kCtx, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                         "font", tmp.Join("thumbs/ab/font"));
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(t->State, "ready");
  EXPECT_EQ(t->Ext, "jpg");
  EXPECT_EQ(t->Width, 512);
  EXPECT_EQ(t->Height, 512);
  EXPECT_EQ(t->SourceWidth, 0) << "set only for images";
}

TEST(WaveformTest, ColumnsAndBars) {
  using internal::DrawWaveform;
  auto alpha = [](const std::vector<uint8_t>& pix, int x, int y) {
    return pix[(static_cast<size_t>(y) * internal::kWaveWidth + x) * 4 + 3];
  };
  // Silence: 171 bars two pixels tall on rows 143 and 144.
  auto silent = DrawWaveform(std::vector<int8_t>(100, 0),
                             std::vector<int8_t>(100, 0));
  int bars = 0;
  for (int i = 0; i < 171; ++i) {
    EXPECT_EQ(alpha(silent, 3 * i, 143), 255);
    EXPECT_EQ(alpha(silent, 3 * i + 1, 144), 255);
    EXPECT_EQ(alpha(silent, 3 * i + 2, 144), 0) << "the gap";
    EXPECT_EQ(alpha(silent, 3 * i, 142), 0);
    EXPECT_EQ(alpha(silent, 3 * i, 145), 0);
    ++bars;
  }
  EXPECT_EQ(bars, 171);
  // With 100 peaks every column still covers one: a single loud peak at the
  // end lights the last column, at full height 129 around row 144.
  std::vector<int8_t> max(100, 0), min(100, 0);
  min[99] = -100;
  auto loud = DrawWaveform(min, max);
  EXPECT_EQ(alpha(loud, 3 * 170, 144 - 129), 255);
  EXPECT_EQ(alpha(loud, 3 * 170, 144 + 128), 255);
  EXPECT_EQ(alpha(loud, 3 * 170, 144 + 129), 0);
  EXPECT_EQ(alpha(loud, 0, 142), 0) << "quiet columns stay at the minimum";
  // No peaks: an empty canvas.
  auto empty = DrawWaveform({}, {});
  for (size_t i = 3; i < empty.size(); i += 4) ASSERT_EQ(empty[i], 0);
}

TEST(WaveformTest, AnEmptyWaveformIsAGreyPNG) {
  testutil::TempDir tmp;
  Options o = Opts();
  o.Peaks = [](const core::Context&, std::string_view) {
    return core::Result<ffmpeg::Peaks>(ffmpeg::Peaks{});
  };
  Generator gen(o);
  auto t = gen.Thumbnail(kCtx, tmp.Join("a.wav"), "audio", tmp.Join("w"));
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(t->Ext, "png");
  EXPECT_EQ(t->PrimaryColor, "#808080");
  EXPECT_EQ(t->Width, 512);
  EXPECT_EQ(t->Height, 288);
}

// An ffmpeg that notes its seek times in a log before running the real one.
class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Ffmpeg().empty()) GTEST_SKIP() << "no ffmpeg";
    wrapper_ = tmp_.Join("ffmpeg");
    log_ = tmp_.Join("seeks.log");
    testutil::WriteFile(
        wrapper_, core::Sprintf("#!/bin/sh\necho \"$5\" >> '%s'\nexec '%s' \"$@\"\n",
                                log_, Ffmpeg()));
    ::chmod(wrapper_.c_str(), 0755);
  }
  Options WithFFmpeg() {
    Options o = Opts();
    o.FFmpeg = [this] { return wrapper_; };
    return o;
  }
  std::string Seeks() { return testutil::ReadFile(log_); }

  testutil::TempDir tmp_;
  std::string wrapper_, log_;
};

TEST_F(VideoTest, AShortVideoGetsItsFrameFromTheSecondAttempt) {
  const std::string clip = tmp_.Join("short.mp4");
  ASSERT_TRUE(MakeMedia(clip, {"-f", "lavfi", "-i",
                               "testsrc=size=320x240:rate=10:duration=0.5",
                               "-c:v", "mpeg4"}));
  Generator gen(WithFFmpeg());
  auto t = gen.Thumbnail(kCtx, clip, "video", tmp_.Join("thumbs/ab/clip"));
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(t->State, "ready");
  EXPECT_EQ(t->Ext, "jpg");
  EXPECT_EQ(t->Width, 320);
  EXPECT_EQ(Seeks(), "1\n0\n");
}

TEST_F(VideoTest, ALongerVideoNeedsOneAttempt) {
  const std::string clip = tmp_.Join("long.mp4");
  ASSERT_TRUE(MakeMedia(clip, {"-f", "lavfi", "-i",
                               "testsrc=size=1280x720:rate=10:duration=2",
                               "-c:v", "mpeg4"}));
  Generator gen(WithFFmpeg());
  auto t = gen.Thumbnail(kCtx, clip, "video", tmp_.Join("thumbs/ab/clip"));
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(t->Width, 512);
  EXPECT_EQ(t->Height, 288);
  EXPECT_EQ(Seeks(), "1\n");
}

TEST_F(VideoTest, AFileFFmpegCannotOpenFailsAfterBothAttempts) {
  const std::string clip = tmp_.Join("broken.mp4");
  testutil::WriteFile(clip, "this is no video at all");
  Generator gen(WithFFmpeg());
  auto t = gen.Thumbnail(kCtx, clip, "video", tmp_.Join("thumbs/ab/clip"));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Message().rfind("ffmpeg: exit status", 0), 0u)
      << t.error().Message();
  EXPECT_NE(t.error().Message().find("broken.mp4"), std::string::npos)
      << "ffmpeg's own words follow: " << t.error().Message();
  EXPECT_EQ(Seeks(), "1\n0\n");
}

TEST_F(VideoTest, ACancelledGrabFailsWithTheContext) {
  const std::string clip = tmp_.Join("clip.mp4");
  testutil::WriteFile(clip, "x");
  auto [ctx, cancel] = core::WithCancel(kCtx);
  cancel();
  Generator gen(WithFFmpeg());
  auto t = gen.Thumbnail(ctx, clip, "video", tmp_.Join("thumbs/ab/clip"));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Message().rfind("ffmpeg: ", 0), 0u);
  EXPECT_TRUE(ctx.Err() && core::Is(t.error(), *ctx.Err()));
}

// The portable way, for platforms without a native decoder.
TEST(PortableTest, DecodesWholeAndScalesOrHasNoThumbnail) {
  testutil::TempDir tmp;
  const std::string photo = tmp.Join("photo.png");
  PictureFile(photo, 1000, 600, true, "public.png");
  auto enc = internal::Portable(photo, 512, 0.75);
  ASSERT_TRUE(enc) << enc.error().Message();
  EXPECT_EQ(enc->Width, 640);
  EXPECT_EQ(enc->Height, 384);
  EXPECT_EQ(enc->SourceWidth, 1000);
  EXPECT_TRUE(enc->Transparent);

  const std::string junk = tmp.Join("junk.png");
  testutil::WriteFile(junk, "not a picture at all");
  auto bad = internal::Portable(junk, 512, 0.75);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(core::Is(bad.error(), ErrNoThumbnail)) << bad.error().Message();
  EXPECT_EQ(bad.error().Message().rfind("no thumbnail for this file: ", 0), 0u);

  auto missing = internal::Portable(tmp.Join("gone.png"), 512, 0.75);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(core::Is(missing.error(), ErrNoThumbnail));
}

// The mean colour weighs each pixel by its alpha; a clear picture is grey.
TEST(PortableTest, MeanColourByAlpha) {
  imgfit::RGBA pic;
  pic.Width = 2;
  pic.Height = 1;
  pic.Pix = {200, 0, 0, 255, 0, 0, 200, 0};
  auto enc = internal::PortableEncode(pic, 0.75);
  ASSERT_TRUE(enc);
  EXPECT_EQ(enc->R, 200);
  EXPECT_EQ(enc->B, 0);
  EXPECT_TRUE(enc->Transparent);
  pic.Pix = {200, 0, 0, 0, 0, 0, 200, 0};
  enc = internal::PortableEncode(pic, 0.75);
  ASSERT_TRUE(enc);
  EXPECT_EQ(enc->R, 128);
  EXPECT_EQ(enc->G, 128);
}

TEST(HiTest, LargeVersionsAreMadeOnceAndReused) {
  testutil::TempDir tmp;
  const std::string src = tmp.Join("big.png");
  PictureFile(src, 3000, 2000, false, "public.png");
  Generator gen(Opts());
  const std::string hi = tmp.Join("thumbs/ab/item.hi-k1");
  std::string paths[2];
  std::thread a([&] {
    auto r = gen.EnsureHi(src, hi);
    ASSERT_TRUE(r) << r.error().Message();
    paths[0] = *r;
  });
  auto r = gen.EnsureHi(src, hi);
  a.join();
  ASSERT_TRUE(r) << r.error().Message();
  paths[1] = *r;
  EXPECT_EQ(paths[0], hi + ".jpg");
  EXPECT_EQ(paths[1], hi + ".jpg");
  EXPECT_EQ(SizeOf(hi + ".jpg"), std::make_pair(1152, 768)) << "3:2 at 1024";

  // A file that exists is only touched, whatever the source is now.
  fs::last_write_time(hi + ".jpg", fs::file_time_type::clock::now() -
                                       std::chrono::hours(24));
  const auto before = fs::last_write_time(hi + ".jpg");
  fs::remove(src);
  auto again = gen.EnsureHi(src, hi);
  ASSERT_TRUE(again);
  EXPECT_GT(fs::last_write_time(hi + ".jpg"), before);
  EXPECT_FALSE(gen.EnsureHi(src, tmp.Join("thumbs/ab/item.hi-k2")));
}

TEST(HiTest, PruningDeletesTheOldestLargeVersions) {
  testutil::TempDir tmp;
  const auto now = fs::file_time_type::clock::now();
  struct File {
    const char* name;
    int size;
    int age_hours;
    bool kept;
  };
  const File kFiles[] = {
      {"ab/a.hi-1.jpg", 400, 5, false},  // oldest large version
      {"ab/a.jpg", 5000, 9, true},       // a small thumbnail, never pruned
      {"cd/b.hi-1.png", 300, 3, true},
      {"cd/c.hi-2.jpg", 300, 1, true},
  };
  for (const auto& f : kFiles) {
    testutil::WriteFile(tmp.Join(f.name), std::string(f.size, 'x'));
    fs::last_write_time(tmp.Join(f.name),
                        now - std::chrono::hours(f.age_hours));
  }
  PruneHi(tmp.Path(), 700);
  for (const auto& f : kFiles) {
    EXPECT_EQ(fs::exists(tmp.Join(f.name)), f.kept) << f.name;
  }
  PruneHi(tmp.Path(), 0);
  EXPECT_TRUE(fs::exists(tmp.Join("ab/a.jpg")));
  EXPECT_FALSE(fs::exists(tmp.Join("cd/c.hi-2.jpg")));
}

}  // namespace
}  // namespace lumbra::thumbs
