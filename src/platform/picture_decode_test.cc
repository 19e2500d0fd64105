#include "platform/picture_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/picture_fixtures.h"
#include "safeimage/limit.h"
#include "testutil/testutil.h"

namespace lumbra::platform {
namespace {

using fixtures::At;
using fixtures::Near;
using fixtures::Quarters;
using testutil::TempDir;
using namespace std::chrono_literals;

using Colour = const uint8_t (&)[3];

// The colours at the four corners of an upright picture, as the quarters of
// the stored picture land there.
struct Corners {
  const uint8_t* top_left;
  const uint8_t* top_right;
  const uint8_t* bottom_left;
  const uint8_t* bottom_right;
};

// Expects raster's corners (sampled a quarter of the way in) to be `want`.
void ExpectCorners(const imgfit::RGBA& raster, const Corners& want,
                   const std::string& label) {
  const int x0 = raster.Width / 4, x1 = raster.Width * 3 / 4;
  const int y0 = raster.Height / 4, y1 = raster.Height * 3 / 4;
  const struct {
    int x, y;
    const uint8_t* colour;
    const char* name;
  } kSpots[] = {{x0, y0, want.top_left, "top left"},
                {x1, y0, want.top_right, "top right"},
                {x0, y1, want.bottom_left, "bottom left"},
                {x1, y1, want.bottom_right, "bottom right"}};
  for (const auto& spot : kSpots) {
    const auto pixel = At(raster, spot.x, spot.y);
    EXPECT_TRUE(Near(pixel, *reinterpret_cast<const uint8_t(*)[3]>(spot.colour)))
        << label << " " << spot.name << ": " << pixel.r << "," << pixel.g << ","
        << pixel.b;
  }
}

constexpr Corners kAsStored{fixtures::kTopLeft, fixtures::kTopRight,
                            fixtures::kBottomLeft, fixtures::kBottomRight};

imgfit::RGBA RasterOf(const core::Result<Image>& image) {
  if (!image) return {};
  auto raster = image->RGBA();
  return raster ? *raster : imgfit::RGBA{};
}

struct FormatCase {
  const char* format;
  std::string data;
};

std::vector<FormatCase> EveryFormat(int width, int height) {
  std::vector<FormatCase> cases;
  for (const char* format :
       {"jpeg", "png", "gif", "webp", "tiff", "bmp", "heif", "jxl"}) {
    cases.push_back({format, Quarters(format, width, height)});
  }
  cases.push_back({"svg", fixtures::QuartersSVG(width, height)});
  return cases;
}

TEST(DecodeTest, EveryFormatDecodesAndThumbnails) {
  TempDir dir;
  for (const auto& c : EveryFormat(80, 60)) {
    if (c.data.empty()) {
      // libheif without an AV1 encoder, for one, cannot make the fixture.
      std::cerr << "no " << c.format << " fixture: libvips cannot write it\n";
      continue;
    }
    const std::string path = dir.Join(std::string("p.") + c.format);
    testutil::WriteFile(path, c.data);

    auto whole = DecodeFile(path);
    ASSERT_TRUE(whole.has_value()) << c.format << ": " << whole.error().Message();
    EXPECT_EQ(whole->Size(), (imgfit::Size{80, 60})) << c.format;
    ExpectCorners(RasterOf(whole), kAsStored, c.format);

    auto from_bytes = DecodeData(c.data);
    ASSERT_TRUE(from_bytes.has_value()) << c.format;
    EXPECT_EQ(from_bytes->Size(), (imgfit::Size{80, 60})) << c.format;

    Thumbnail thumbs[] = {ThumbnailFile(path, 40, 0),
                          ThumbnailData(c.data, 40, 0)};
    for (const Thumbnail& thumb : thumbs) {
      ASSERT_TRUE(thumb.image.has_value())
          << c.format << ": " << thumb.image.error().Message();
      EXPECT_EQ(thumb.image->Size(), (imgfit::Size{40, 30})) << c.format;
      EXPECT_EQ(thumb.width, 80) << c.format;
      EXPECT_EQ(thumb.height, 60) << c.format;
      EXPECT_EQ(thumb.count, 1) << c.format;
      ExpectCorners(RasterOf(thumb.image), kAsStored, c.format);
    }

    // A side above the picture's own keeps its size.
    Thumbnail big = ThumbnailFile(path, 500, 0);
    ASSERT_TRUE(big.image.has_value()) << c.format;
    EXPECT_EQ(big.image->Size(), (imgfit::Size{80, 60})) << c.format;
  }
}

TEST(DecodeTest, ShrinksOnLoadToTheSizeAsked) {
  TempDir dir;
  // Large enough for JPEG's 1/8 decode and WebP's scaled decode to apply.
  for (const char* format : {"jpeg", "webp"}) {
    const std::string path = dir.Join(std::string("big.") + format);
    testutil::WriteFile(path, Quarters(format, 2000, 1000));
    for (int side : {100, 249, 250, 251, 999}) {
      Thumbnail thumb = ThumbnailFile(path, side, 0);
      ASSERT_TRUE(thumb.image.has_value()) << format << " at " << side;
      EXPECT_EQ(thumb.image->Size(), (imgfit::Size{side, side / 2}))
          << format << " at " << side;
      ExpectCorners(RasterOf(thumb.image), kAsStored, format);
    }
  }
}

TEST(DecodeTest, OtherContentNeverReachesTheDecoders) {
  using namespace std::string_literals;
  TempDir dir;
  const struct {
    const char* name;
    std::string data;
  } kCases[] = {
      {"empty file", ""},
      {"text", "just some words"},
      {"mp4", "\0\0\0\x18" "ftypisom\0\0\x02\0isomiso2"s + std::string(64, '\0')},
      {"targa", "\0\0\x02\0\0\0\0\0\0\0\0\0\x10\0\x10\0\x18\0"s +
                    std::string(768, '\x7f')},
      {"canon raw", "\0\0\0\x18" "ftypcrx \0\0\0\x01" "crx isom"s +
                        std::string(64, '\0')},
      {"olympus raw", "IIRO\x08\0\0\0"s + std::string(64, '\0')},
      {"pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"},
  };
  for (const auto& c : kCases) {
    const std::string path = dir.Join(std::string(c.name) + ".bin");
    testutil::WriteFile(path, c.data);
    // A loader's failure carries libvips' reason; refusing by the first
    // bytes leaves no cause behind.
    auto whole = DecodeFile(path);
    ASSERT_FALSE(whole.has_value()) << c.name;
    EXPECT_EQ(whole.error().Message(), "no image in file") << c.name;
    EXPECT_EQ(whole.error().Cause(), nullptr) << c.name;

    Thumbnail thumb = ThumbnailFile(path, 64, 0);
    ASSERT_FALSE(thumb.image.has_value()) << c.name;
    EXPECT_EQ(thumb.image.error().Message(), "no image in file") << c.name;
    EXPECT_EQ(thumb.width, 0) << c.name;

    auto frames = Frames(path, 64, 1 << 20);
    ASSERT_FALSE(frames.has_value()) << c.name;
    EXPECT_EQ(frames.error().Message(), "no image in file") << c.name;

    if (!c.data.empty()) {
      auto data = DecodeData(c.data);
      ASSERT_FALSE(data.has_value()) << c.name;
      EXPECT_EQ(data.error().Message(), "no image in file") << c.name;
    }
  }
}

TEST(DecodeTest, UnreadableInputs) {
  TempDir dir;
  const std::string missing = dir.Join("missing.png");
  auto whole = DecodeFile(missing);
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(whole.error().Message(), "CGImageSourceCreateWithURL failed");
  EXPECT_TRUE(core::Is(whole.error(), core::ErrNotFound));

  Thumbnail thumb = ThumbnailFile(missing, 64, 0);
  ASSERT_FALSE(thumb.image.has_value());
  EXPECT_EQ(thumb.image.error().Message(),
            "CGImageSourceCreateWithURL failed: " + missing);
  EXPECT_EQ(thumb.width, 0);
  EXPECT_EQ(thumb.count, 0);

  auto frames = Frames(missing, 64, 1 << 20);
  ASSERT_FALSE(frames.has_value());
  EXPECT_EQ(frames.error().Message(),
            "CGImageSourceCreateWithURL failed: " + missing);

  EXPECT_EQ(DecodeFile("").error().Message(), "bad path");
  EXPECT_EQ(ThumbnailFile("", 64, 0).image.error().Message(), "bad path");
  EXPECT_EQ(Frames("", 64, 0).error().Message(), "bad path");
  EXPECT_EQ(DecodeRegion("", 0, 0, 1, 1, 1, 1).error().Message(), "bad path");
  EXPECT_EQ(DecodeData("").error().Message(), "empty");
  EXPECT_EQ(ThumbnailData("", 64, 0).image.error().Message(), "empty");

  // A picture whose pixels are ruined fails when they are decoded.
  const std::string ruined = dir.Join("ruined.png");
  testutil::WriteFile(ruined, fixtures::PNGHeaderOnly(64, 48));
  Thumbnail bad = ThumbnailFile(ruined, 32, 0);
  ASSERT_FALSE(bad.image.has_value());
  EXPECT_EQ(bad.image.error().Message(),
            "CGImageSourceCreateThumbnailAtIndex failed");
  EXPECT_EQ(bad.width, 64);
  EXPECT_EQ(bad.height, 48);
  EXPECT_EQ(DecodeFile(ruined).error().Message(),
            "CGImageSourceCreateImageAtIndex failed");
}

TEST(DecodeTest, DamagedPicturesFailEveryTime) {
  // A picture cut short must not pass for whole with made-up rows, whichever
  // of libvips' threads meets the damage.
  TempDir dir;
  for (const char* format : {"jpeg", "png", "webp", "gif", "tiff"}) {
    const std::string data = Quarters(format, 200, 150);
    const std::string path = dir.Join(std::string("cut.") + format);
    testutil::WriteFile(path, data.substr(0, data.size() * 7 / 10));
    int passed = 0;
    for (int i = 0; i < 10; ++i) {
      passed += ThumbnailFile(path, 50, 0).image.has_value();
      passed += DecodeFile(path).has_value();
    }
    EXPECT_EQ(passed, 0) << format;
  }
}

TEST(DecodeTest, PixelCapIsCheckedFromTheHeader) {
  TempDir dir;
  // Its image data is no deflate stream: only a refusal from the header can
  // give the size error.
  const std::string over = dir.Join("over.png");
  testutil::WriteFile(over, fixtures::PNGHeaderOnly(16385, 16384));
  Thumbnail refused = ThumbnailFile(over, 256, 0);
  ASSERT_FALSE(refused.image.has_value());
  EXPECT_EQ(refused.image.error().Message(),
            "safeimage: picture too large to decode: 16385×16384 (at most "
            "268435456 pixels)");
  EXPECT_TRUE(core::Is(refused.image.error(), safeimage::ErrPictureTooLarge));
  EXPECT_EQ(refused.width, 16385);
  EXPECT_EQ(refused.height, 16384);
  EXPECT_EQ(refused.count, 1);
  for (const core::Error& err :
       {DecodeFile(over).error(),
        DecodeRegion(over, 0, 0, 10, 10, 10, 10).error()}) {
    EXPECT_TRUE(core::Is(err, safeimage::ErrPictureTooLarge)) << err.Message();
  }

  // At the cap the same ruined data passes the size test and fails decoding.
  const std::string at_cap_ruined = dir.Join("at-cap-ruined.png");
  testutil::WriteFile(at_cap_ruined, fixtures::PNGHeaderOnly(16384, 16384));
  Thumbnail decoded = ThumbnailFile(at_cap_ruined, 256, 0);
  ASSERT_FALSE(decoded.image.has_value());
  EXPECT_FALSE(
      core::Is(decoded.image.error(), safeimage::ErrPictureTooLarge));

  // And a real picture of that size makes its thumbnail.
  const std::string at_cap = dir.Join("at-cap.png");
  testutil::WriteFile(at_cap, fixtures::BlackPNG(16384, 16384));
  Thumbnail passed = ThumbnailFile(at_cap, 256, 0);
  ASSERT_TRUE(passed.image.has_value()) << passed.image.error().Message();
  EXPECT_EQ(passed.image->Size(), (imgfit::Size{256, 256}));
  EXPECT_EQ(passed.width, 16384);

  // The caller's own cap, and BMP, whose header safeimage reads.
  for (const char* format : {"png", "bmp", "jpeg"}) {
    const std::string path = dir.Join(std::string("small.") + format);
    testutil::WriteFile(path, Quarters(format, 80, 60));
    Thumbnail small = ThumbnailFile(path, 40, 80 * 60 - 1);
    ASSERT_FALSE(small.image.has_value()) << format;
    const auto* size = core::As<safeimage::SizeError>(small.image.error());
    ASSERT_NE(size, nullptr) << format;
    EXPECT_EQ(size->MaxPixels, 80 * 60 - 1) << format;
    EXPECT_EQ(small.width, 80) << format;
    EXPECT_EQ(small.height, 60) << format;
    EXPECT_TRUE(ThumbnailFile(path, 40, 80 * 60).image.has_value()) << format;
  }
}

// The upright corners of Quarters' pictures stored with each orientation.
struct OrientationCase {
  int orientation;
  Corners upright;
};

constexpr const uint8_t* R = fixtures::kTopLeft;
constexpr const uint8_t* G = fixtures::kTopRight;
constexpr const uint8_t* B = fixtures::kBottomLeft;
constexpr const uint8_t* Y = fixtures::kBottomRight;

constexpr OrientationCase kOrientations[] = {
    {1, {R, G, B, Y}}, {2, {G, R, Y, B}}, {3, {Y, B, G, R}},
    {4, {B, Y, R, G}}, {5, {R, B, G, Y}}, {6, {B, R, Y, G}},
    {7, {Y, G, B, R}}, {8, {G, Y, R, B}},
};

TEST(DecodeTest, ThumbnailsComeOutUpright) {
  TempDir dir;
  for (const auto& c : kOrientations) {
    const std::string label = "orientation " + std::to_string(c.orientation);
    const std::string path = dir.Join(label + ".jpg");
    testutil::WriteFile(path, Quarters("jpeg", 400, 300, c.orientation));
    Thumbnail thumb = ThumbnailFile(path, 200, 0);
    ASSERT_TRUE(thumb.image.has_value()) << label;
    const bool turned = c.orientation >= 5;
    EXPECT_EQ(thumb.image->Size(),
              turned ? (imgfit::Size{150, 200}) : (imgfit::Size{200, 150}))
        << label;
    // The source's own numbers stay those of the stored pixels.
    EXPECT_EQ(thumb.width, 400) << label;
    EXPECT_EQ(thumb.height, 300) << label;
    EXPECT_EQ(thumb.orientation, c.orientation) << label;
    ExpectCorners(RasterOf(thumb.image), c.upright, label);
    // A whole decode gives the pixels as stored.
    auto whole = DecodeFile(path);
    ASSERT_TRUE(whole.has_value()) << label;
    EXPECT_EQ(whole->Size(), (imgfit::Size{400, 300})) << label;
    ExpectCorners(RasterOf(whole), kAsStored, label);
  }
}

TEST(DecodeTest, ThumbnailFileFitChoosesTheSideFromTheSize) {
  TempDir dir;
  const std::string path = dir.Join("p.png");
  testutil::WriteFile(path, Quarters("png", 80, 60));
  int64_t seen_w = 0, seen_h = 0;
  Thumbnail thumb = ThumbnailFileFit(
      path,
      [&](int64_t w, int64_t h) {
        seen_w = w;
        seen_h = h;
        return static_cast<int>(w / 4);
      },
      0);
  ASSERT_TRUE(thumb.image.has_value());
  EXPECT_EQ(seen_w, 80);
  EXPECT_EQ(seen_h, 60);
  EXPECT_EQ(thumb.image->Size(), (imgfit::Size{20, 15}));
}

TEST(DecodeRegionTest, GivesTheAskedPartUpright) {
  TempDir dir;
  for (const auto& c : kOrientations) {
    const std::string label = "orientation " + std::to_string(c.orientation);
    const std::string path = dir.Join(label + ".jpg");
    testutil::WriteFile(path, Quarters("jpeg", 400, 300, c.orientation));
    const bool turned = c.orientation >= 5;
    const int uw = turned ? 300 : 400;  // the upright size
    const int uh = turned ? 400 : 300;
    auto region = DecodeRegion(path, 0, 0, uw, uh, 120, 90);
    if (c.orientation == 2 || c.orientation == 4 || c.orientation == 5 ||
        c.orientation == 7) {
      ASSERT_FALSE(region.has_value()) << label;
      EXPECT_EQ(region.error().Message(),
                "mirrored pictures are not decoded by region")
          << label;
      continue;
    }
    ASSERT_TRUE(region.has_value()) << label << ": " << region.error().Message();
    EXPECT_EQ(region->Width, 120) << label;
    EXPECT_EQ(region->Height, 90) << label;
    EXPECT_TRUE(region->Premultiplied) << label;
    ExpectCorners(*region, c.upright, label);

    // The upright top-right quarter alone, at its own size.
    auto quarter = DecodeRegion(path, uw / 2, 0, uw, uh / 2, uw / 2, uh / 2);
    ASSERT_TRUE(quarter.has_value()) << label;
    EXPECT_EQ(quarter->Width, uw / 2) << label;
    EXPECT_EQ(quarter->Height, uh / 2) << label;
    const Corners all_one{c.upright.top_right, c.upright.top_right,
                          c.upright.top_right, c.upright.top_right};
    ExpectCorners(*quarter, all_one, label + " top-right quarter");
  }
}

TEST(DecodeRegionTest, RefusesEmptyRegions) {
  TempDir dir;
  const std::string path = dir.Join("p.png");
  testutil::WriteFile(path, Quarters("png", 80, 60));
  const struct {
    int x0, y0, x1, y1, w, h;
    const char* want;
  } kCases[] = {
      {10, 10, 10, 20, 5, 5, "empty region"},
      {10, 20, 20, 10, 5, 5, "empty region"},
      {0, 0, 10, 10, 0, 5, "empty region"},
      {0, 0, 10, 10, 5, -1, "empty region"},
      {100, 0, 120, 10, 5, 5, "CGImageCreateWithImageInRect failed"},
  };
  for (const auto& c : kCases) {
    auto region = DecodeRegion(path, c.x0, c.y0, c.x1, c.y1, c.w, c.h);
    ASSERT_FALSE(region.has_value()) << c.want;
    EXPECT_EQ(region.error().Message(), c.want);
  }
  // A rectangle running past the picture is clipped to it.
  auto clipped = DecodeRegion(path, 40, 30, 200, 200, 8, 6);
  ASSERT_TRUE(clipped.has_value());
  EXPECT_EQ(clipped->Width, 8);
  const Corners yellow{Y, Y, Y, Y};
  ExpectCorners(*clipped, yellow, "clipped");
}

TEST(FramesTest, ReadsAnimationsWithTheirDelays) {
  TempDir dir;
  const std::string gif = dir.Join("a.gif");
  // GIF keeps hundredths of a second: 10 ms is stored as 0.01 s.
  testutil::WriteFile(gif, fixtures::Animation("gif", 40, 30, {10, 20, 50}));
  auto frames = Frames(gif, 0, 1 << 30);
  ASSERT_TRUE(frames.has_value()) << frames.error().Message();
  ASSERT_EQ(frames->frames.size(), 3u);
  EXPECT_EQ(frames->delays,
            (std::vector<std::chrono::nanoseconds>{100ms, 20ms, 50ms}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frames->frames[i].Size(), (imgfit::Size{40, 30}));
    auto raster = frames->frames[i].RGBA();
    ASSERT_TRUE(raster.has_value());
    EXPECT_NEAR(At(*raster, 20, 15).r, 40 + 50 * i, 3) << "frame " << i;
  }

  const std::string webp = dir.Join("a.webp");
  testutil::WriteFile(webp, fixtures::Animation("webp", 40, 30, {5, 30}));
  auto webp_frames = Frames(webp, 20, 1 << 30);
  ASSERT_TRUE(webp_frames.has_value()) << webp_frames.error().Message();
  ASSERT_EQ(webp_frames->frames.size(), 2u);
  EXPECT_EQ(webp_frames->delays,
            (std::vector<std::chrono::nanoseconds>{100ms, 30ms}));
  // The side hint brings the frames down.
  EXPECT_EQ(webp_frames->frames[1].Size(), (imgfit::Size{20, 15}));

  // A still picture is one frame.
  const std::string still = dir.Join("still.png");
  testutil::WriteFile(still, Quarters("png", 40, 30));
  auto one = Frames(still, 0, 1 << 30);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->frames.size(), 1u);
  EXPECT_EQ(one->delays, (std::vector<std::chrono::nanoseconds>{100ms}));
}

TEST(FramesTest, StopsAtTheBudget) {
  TempDir dir;
  const std::string gif = dir.Join("a.gif");
  testutil::WriteFile(gif, fixtures::Animation("gif", 40, 30, {40, 40, 40, 40}));
  constexpr int64_t kFrame = 4 * 40 * 30;
  const struct {
    int64_t budget;
    size_t want;
  } kCases[] = {
      {0, 1},  // the first frame is kept whatever it costs
      {kFrame - 1, 1},
      {2 * kFrame, 2},
      {3 * kFrame + 1, 3},
      {1 << 30, 4},
  };
  for (const auto& c : kCases) {
    auto frames = Frames(gif, 0, c.budget);
    ASSERT_TRUE(frames.has_value()) << c.budget;
    EXPECT_EQ(frames->frames.size(), c.want) << "budget " << c.budget;
    EXPECT_EQ(frames->delays.size(), c.want) << "budget " << c.budget;
  }

  // Frames of more than 8192 × 8192 pixels are refused from the header.
  const std::string over = dir.Join("over.png");
  testutil::WriteFile(over, fixtures::PNGHeaderOnly(8193, 8192));
  auto refused = Frames(over, 0, 1 << 30);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(),
            "safeimage: picture too large to decode: 8193×8192 (at most "
            "67108864 pixels)");
}

TEST(DecodeTest, RunsOnSeveralThreadsAtOnce) {
  TempDir dir;
  std::vector<std::string> paths;
  for (const char* format : {"jpeg", "png", "webp", "gif"}) {
    paths.push_back(dir.Join(std::string("p.") + format));
    testutil::WriteFile(paths.back(), Quarters(format, 120, 90));
  }
  std::vector<int> failures(4, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 10; ++i) {
          Thumbnail thumb = ThumbnailFile(paths[(t + i) % 4], 30, 0);
          if (!thumb.image || thumb.image->Size() != imgfit::Size{30, 22}) {
            ++failures[t];
          }
        }
      });
    }
  }
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace lumbra::platform
