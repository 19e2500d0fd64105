#include "media/prober.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/format.h"
#include "ffmpeg/test_util.h"
#include "ffmpeg/tool.h"
#include "media/prober_internal.h"
#include "media/testing_test.h"
#include "testutil/testutil.h"

namespace lumbra::media {
namespace {

using core::Json;
using testing::kCtx;
using testing::MakePNG;
using testing::SystemProber;
using ffmpeg::testing::MakeClip;
using ffmpeg::testing::MakeMedia;

class ProberTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return tmp_.Join(name); }
  testutil::TempDir tmp_;
};

TEST_F(ProberTest, AQuarterTurnedClipShowsTurned) {
  std::string plain = Path("plain.mp4");
  ASSERT_EQ(MakeClip(plain), "");
  // A stream copy with rotate=270 stores the display matrix of -90 degrees.
  std::string turned = Path("turned.mp4");
  ASSERT_EQ(MakeMedia({"-i", "file:" + plain, "-c", "copy",
                       "-metadata:s:v:0", "rotate=270", "file:" + turned}),
            "");
  Probed got = SystemProber().Probe(kCtx, turned, "video");
  ASSERT_FALSE(got.Err) << got.Err->Message();
  EXPECT_EQ(got.Width, 240);
  EXPECT_EQ(got.Height, 320);
  ASSERT_TRUE(got.Meta.Video);
  EXPECT_EQ(got.Meta.Video->Width, 320);
  EXPECT_EQ(got.Meta.Video->Height, 240);
  EXPECT_EQ(got.Meta.Video->Rotation, 90);
  EXPECT_EQ(got.Meta.Video->Codec, "h264");
  EXPECT_DOUBLE_EQ(got.Meta.Video->FPS, 10);
  EXPECT_EQ(got.Meta.Container, "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(got.Meta.VideoStreams, 1);
  EXPECT_EQ(got.Meta.AudioStreams, 0);
  EXPECT_NEAR(got.Duration, 1, 0.05);
  EXPECT_EQ(got.Meta.Source, *StampOf(turned));
  ASSERT_TRUE(got.Meta.Preview);
  EXPECT_EQ(got.Meta.Preview->Action, "direct");

  Probed upright = SystemProber().Probe(kCtx, plain, "video");
  ASSERT_FALSE(upright.Err);
  EXPECT_EQ(upright.Width, 320);
  EXPECT_EQ(upright.Height, 240);
}

TEST_F(ProberTest, SoundAndVideoWithoutAToolFailWithTheBaseError) {
  std::string clip = Path("a.mp4");
  testutil::WriteFile(clip, "not really a clip");
  struct Case {
    std::string name;
    std::function<core::Result<std::shared_ptr<const ffmpeg::Tool>>(
        const core::Context&)>
        tool;
    std::string message;
  };
  const std::string base =
      "media: no ffprobe or engine to probe sound and video";
  const Case cases[] = {
      {"no tool function", nullptr, base},
      {"not set up",
       [](const core::Context&) -> core::Result<std::shared_ptr<const ffmpeg::Tool>> {
         return core::Fail(core::Errorf("cache: %w", ffmpeg::ErrNotSetUp));
       },
       base},
      {"no ffprobe beside it",
       [](const core::Context&) -> core::Result<std::shared_ptr<const ffmpeg::Tool>> {
         auto t = std::make_shared<ffmpeg::Tool>();
         t->FFmpeg = "/usr/bin/ffmpeg";
         return std::shared_ptr<const ffmpeg::Tool>(t);
       },
       base},
      {"inspection failed",
       [](const core::Context&) -> core::Result<std::shared_ptr<const ffmpeg::Tool>> {
         return core::Fail(core::Error("/opt/x is not ffmpeg"));
       },
       base + " (/opt/x is not ffmpeg)"},
  };
  for (const Case& c : cases) {
    Prober p;
    p.Tool = c.tool;
    Probed got = p.Probe(kCtx, clip, "audio");
    ASSERT_TRUE(got.Err) << c.name;
    EXPECT_EQ(got.Err->Message(), c.message) << c.name;
    EXPECT_TRUE(core::Is(*got.Err, ErrNoProber)) << c.name;
    EXPECT_FALSE(got.Meta.Preview) << c.name;
    EXPECT_EQ(got.Meta.Source.Size, 17) << c.name;
  }
}

TEST_F(ProberTest, AFailingFFprobeIsNotFollowedByTheEngine) {
  std::string fake = Path("ffprobe");
  ffmpeg::testing::WriteScript(fake, "echo 'moov atom not found' >&2\nexit 1\n");
  auto tool = std::make_shared<ffmpeg::Tool>();
  tool->FFmpeg = "/usr/bin/ffmpeg";
  tool->FFprobe = fake;
  std::shared_ptr<const ffmpeg::Tool> shared = tool;
  int engine_calls = 0;
  Prober p;
  p.Tool = [shared](const core::Context&) {
    return core::Result<std::shared_ptr<const ffmpeg::Tool>>(shared);
  };
  p.Engine = [&](const core::Context&, const std::string&) {
    ++engine_calls;
    return core::Result<ProbeResult>(ProbeResult{});
  };
  std::string clip = Path("a.mov");
  testutil::WriteFile(clip, "x");
  Probed got = p.Probe(kCtx, clip, "video");
  ASSERT_TRUE(got.Err);
  EXPECT_NE(got.Err->Message().find("moov atom not found"), std::string::npos)
      << got.Err->Message();
  EXPECT_EQ(engine_calls, 0);
}

TEST_F(ProberTest, TheEngineAnswersWhenThereIsNoFFprobe) {
  std::string clip = Path("clip.MP4");
  testutil::WriteFile(clip, "x");
  struct Case {
    std::string name;
    ProbeResult result;
    std::string container;
    std::optional<Video> video;
    std::optional<Audio> audio;
    int audio_streams, video_streams;
    int64_t width, height;
  };
  const Case cases[] = {
      {"HEVC in MP4, turned",
       {.Format = "mp4",
        .Duration = 2.5,
        .HasVideo = true,
        .Video = EngineVideo{.Codec = "hevc",
                             .Width = 1920,
                             .Height = 1080,
                             .FPS = 29.97002997,
                             .Rotation = 90,
                             .HDR = "hlg"}},
       "mov,mp4,m4a,3gp,3g2,mj2",
       Video{.Codec = "hevc",
             .Tag = "hvc1",
             .Width = 1920,
             .Height = 1080,
             .FPS = 29.97,
             .Rotation = 90,
             .HDR = "hlg"},
       std::nullopt, 0, 1, 1080, 1920},
      {"24-bit PCM in a WAV",
       {.Format = "wav",
        .HasAudio = true,
        .Codec = "lpcm",
        .SampleRate = 48000,
        .Channels = 2,
        .Bits = 24,
        .BitRate = 2304000},
       "wav", std::nullopt,
       Audio{.Codec = "pcm_s24le",
             .SampleRate = 48000,
             .Channels = 2,
             .Bits = 24,
             .BitRate = 2304000},
       1, 0, 0, 0},
      {"an unknown codec stays, tracks kept",
       {.Format = "ogg", .HasAudio = true, .AudioTracks = 3, .Codec = "speex"},
       "ogg", std::nullopt, Audio{.Codec = "speex"}, 3, 0, 0, 0},
      {"AV1 turned -90 keeps its stored size",
       {.Format = "m4v",
        .Video = EngineVideo{.Codec = "av1", .Width = 640, .Height = 480,
                             .Rotation = -90}},
       "mov,mp4,m4a,3gp,3g2,mj2",
       Video{.Codec = "av1", .Width = 640, .Height = 480, .Rotation = -90},
       std::nullopt, 0, 1, 640, 480},
  };
  for (const Case& c : cases) {
    Prober p;
    p.Engine = [&c, &clip](const core::Context&, const std::string& path) {
      EXPECT_EQ(path, clip);
      return core::Result<ProbeResult>(c.result);
    };
    Probed got = p.Probe(kCtx, clip, "video");
    ASSERT_FALSE(got.Err) << c.name;
    EXPECT_EQ(got.Meta.Container, c.container) << c.name;
    EXPECT_EQ(got.Meta.Video, c.video) << c.name;
    EXPECT_EQ(got.Meta.Audio, c.audio) << c.name;
    EXPECT_EQ(got.Meta.AudioStreams, c.audio_streams) << c.name;
    EXPECT_EQ(got.Meta.VideoStreams, c.video_streams) << c.name;
    EXPECT_EQ(got.Width, c.width) << c.name;
    EXPECT_EQ(got.Height, c.height) << c.name;
    EXPECT_DOUBLE_EQ(got.Duration, c.result.Duration) << c.name;
    EXPECT_TRUE(got.Meta.Preview) << c.name;
  }
}

TEST_F(ProberTest, AV1PlaysByHardwareOnlyWhenAskedSo) {
  std::string clip = Path("clip.mp4");
  testutil::WriteFile(clip, "x");
  Prober p;
  p.Engine = [](const core::Context&, const std::string&) {
    return core::Result<ProbeResult>(ProbeResult{
        .Format = "mp4",
        .Video = EngineVideo{.Codec = "av1", .Width = 64, .Height = 64}});
  };
  Probed soft = p.Probe(kCtx, clip, "video");
  ASSERT_TRUE(soft.Meta.Preview);
  EXPECT_EQ(soft.Meta.Preview->Action, "transcode");
  p.HardwareAV1 = [] { return true; };
  Probed hard = p.Probe(kCtx, clip, "video");
  ASSERT_TRUE(hard.Meta.Preview);
  EXPECT_EQ(hard.Meta.Preview->Action, "direct");
}

TEST_F(ProberTest, OtherKindsAndMissingFiles) {
  std::string font = Path("a.ttf");
  testutil::WriteFile(font, "12345");
  Probed got = Prober{}.Probe(kCtx, font, "font");
  EXPECT_FALSE(got.Err);
  EXPECT_EQ(got.Meta.Encode(),
            core::Sprintf(R"({"v":1,"source":{"size":5,"mtime":%d}})",
                          StampOf(font)->MTime));

  Probed gone = Prober{}.Probe(kCtx, Path("gone.mp4"), "video");
  ASSERT_TRUE(gone.Err);
  EXPECT_NE(gone.Err->Message().find("gone.mp4"), std::string::npos);
  EXPECT_EQ(gone.Meta.Source, Stamp{});
}

TEST(ProberTagsTest, ContainerTagsAreNormalised) {
  Meta m;
  internal::ReadTags({{"title", "  Plain  "},
                      {"com.apple.quicktime.title", "Apple"},
                      {"artist", "   "},
                      {"com.apple.quicktime.artist", "Someone"},
                      {"com.apple.quicktime.keywords", "a,b"},
                      {"encoder", "Lavf"},
                      {"com.apple.quicktime.make", " Maker "},
                      {"com.apple.quicktime.model", "Phone 12"},
                      {"com.apple.quicktime.creationdate",
                       "2024-05-01T10:00:00+0200"},
                      {"location", "+10.0+020.0/"},
                      {"com.apple.quicktime.location.iso6709",
                       "+48.8583+002.2945+035.000/"}},
                     m);
  ASSERT_EQ(m.Tags.size(), 3u);
  EXPECT_EQ(m.Tags.count("title"), 1u);
  EXPECT_EQ(m.Tags["artist"], "Someone");
  EXPECT_EQ(m.Tags["keywords"], "a,b");
  ASSERT_TRUE(m.Camera);
  EXPECT_EQ(m.Camera->Make, " Maker ");
  EXPECT_EQ(m.Camera->Model, "Phone 12");
  EXPECT_EQ(m.Camera->Taken, "2024-05-01T10:00:00+0200");
  EXPECT_EQ(m.Camera->GPS, (GPS{.Lat = 48.8583, .Lon = 2.2945, .Alt = 35}));

  Meta bare;
  internal::ReadTags({{"encoder", "Lavf"}, {"location", "nowhere"}}, bare);
  EXPECT_TRUE(bare.Tags.empty());
  EXPECT_FALSE(bare.Camera);
}

TEST(ProberTagsTest, ISO6709Positions) {
  struct Case {
    std::string text;
    std::optional<GPS> want;
  };
  const Case cases[] = {
      {"+48.8583+002.2945+035.000/", GPS{48.8583, 2.2945, 35}},
      {" -33.9+151.2/ ", GPS{-33.9, 151.2, 0}},
      {"+40-074-010.5CRSWGS_84/", GPS{40, -74, -10.5}},
      {"+90+180/", GPS{90, 180, 0}},
      {"+91.0+000.0/", std::nullopt},
      {"+10+180.5/", std::nullopt},
      {"+10/", std::nullopt},
      {"48.8+2.2/", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::ParseISO6709(c.text), c.want) << c.text;
  }
}

TEST(ProberPictureTest, PropertiesFillTheRecord) {
  Json props = Json::parse(R"({
    "PixelWidth": 4032, "PixelHeight": 3024, "Orientation": 6,
    "ColorModel": "RGB", "ProfileName": "sRGB IEC61966-2.1", "Depth": 8,
    "HasAlpha": true, "DPIWidth": 72.0, "FrameCount": 12,
    "{TIFF}": {"Make": " Maker ", "Model": "Cam 1", "Software": "fw 2",
               "DateTime": "2020:01:01 00:00:00"},
    "{Exif}": {"ExposureTime": 0.008, "FNumber": "1.8", "ISOSpeedRatings": [200, 400],
               "FocalLength": 4.25, "FocalLenIn35mmFilm": 26, "Flash": 25,
               "DateTimeDigitized": "2021:02:03 04:05:06"},
    "{ExifAux}": {"LensModel": " Lens B "},
    "{GPS}": {"Latitude": 33.9, "LatitudeRef": "S", "Longitude": 151.2,
              "LongitudeRef": "West", "Altitude": 12.5, "AltitudeRef": "1"},
    "{IPTC}": {"Keywords": [" sky ", "", "sea"], "ObjectName": "Bay",
               "City": " Sydney ", "Byline": ""}
  })");
  Meta m;
  auto [w, h] = internal::FillFromProperties(props, m);
  EXPECT_EQ(w, 3024);
  EXPECT_EQ(h, 4032);
  EXPECT_EQ(m.Image, (Image{.ColorModel = "RGB",
                            .Profile = "sRGB IEC61966-2.1",
                            .Depth = 8,
                            .Alpha = true,
                            .Orientation = 6,
                            .DPI = 72,
                            .Frames = 12}));
  ASSERT_TRUE(m.Camera);
  EXPECT_EQ(m.Camera->Make, "Maker");
  EXPECT_EQ(m.Camera->Lens, "Lens B");
  EXPECT_EQ(m.Camera->Taken, "2021:02:03 04:05:06");
  EXPECT_DOUBLE_EQ(m.Camera->FNumber, 1.8);
  EXPECT_EQ(m.Camera->ISO, 200);
  EXPECT_EQ(m.Camera->FocalLength35, 26);
  EXPECT_TRUE(m.Camera->Flash);
  // "West" is no one-letter ref: the longitude stays positive.
  EXPECT_EQ(m.Camera->GPS, (GPS{.Lat = -33.9, .Lon = 151.2, .Alt = -12.5}));
  EXPECT_EQ(m.Keywords, (std::vector<std::string>{"sky", "sea"}));
  EXPECT_EQ(m.Tags, (std::map<std::string, std::string>{{"title", "Bay"},
                                                        {"city", "Sydney"}}));
}

TEST(ProberPictureTest, UprightSingleFramesStoreNoOrientationOrFrames) {
  struct Case {
    std::string props;
    int64_t w, h;
    Image image;
    bool camera;
    std::vector<std::string> keywords;
  };
  const Case cases[] = {
      {R"({"PixelWidth": 4032, "PixelHeight": 3024, "Orientation": 1,
           "FrameCount": 1, "HasAlpha": "yes"})",
       4032, 3024, Image{}, false, {}},
      {R"({"PixelWidth": "640", "PixelHeight": 480.0, "Orientation": 8,
           "Depth": "x", "{GPS}": {"Latitude": 0, "Longitude": 0},
           "{Exif}": "not a map"})",
       480, 640, Image{.Orientation = 8}, false, {}},
      {R"({"PixelWidth": 10, "PixelHeight": 20, "{Exif}": {"Flash": 16},
           "{IPTC}": {"Keywords": " one "}})",
       10, 20, Image{}, false, {"one"}},
      {R"({"PixelWidth": 10, "PixelHeight": 20,
           "{GPS}": {"Latitude": "0", "Longitude": "2.5", "LongitudeRef": "W"}})",
       10, 20, Image{}, true, {}},
  };
  for (const Case& c : cases) {
    Meta m;
    auto [w, h] = internal::FillFromProperties(Json::parse(c.props), m);
    EXPECT_EQ(w, c.w) << c.props;
    EXPECT_EQ(h, c.h) << c.props;
    EXPECT_EQ(m.Image, c.image) << c.props;
    EXPECT_EQ(m.Camera.has_value(), c.camera) << c.props;
    EXPECT_EQ(m.Keywords, c.keywords) << c.props;
  }
}

TEST(ProberPictureTest, SVGSizes) {
  struct Case {
    std::string text;
    std::optional<std::pair<int64_t, int64_t>> want;
  };
  const Case cases[] = {
      {R"(<svg xmlns="x" width="100" height='50.5px'>)", std::pair{100, 51}},
      {R"(<?xml?><svg width="100%" height="100%" viewBox="0 0 640 480">)",
       std::pair{640, 480}},
      {R"(<svg viewBox=" -10,-10, 320.4 ,240 " stroke-width="3">)",
       std::pair{320, 240}},
      {"<svg\n width = \" 12 \"\n height=\"7\"\n>", std::pair{12, 7}},
      {R"(<svg width="2cm" height="1cm">)", std::nullopt},
      {R"(<svg width="0" height="0">)", std::nullopt},
      {R"(<svgx width="10" height="10">)", std::nullopt},
      {R"(<svg><rect width="10" height="10"/></svg>)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::SVGSize(c.text), c.want) << c.text;
  }
}

TEST_F(ProberTest, PicturesFallBackToTheirHeaderOrText) {
  std::string png = Path("dot.png");
  ASSERT_EQ(MakePNG(png), "");
  std::string svg = Path("logo.SVG");
  testutil::WriteFile(svg, R"(<svg width="10%" viewBox="0 0 64 32"></svg>)");
  std::string blank_svg = Path("blank.svg");
  testutil::WriteFile(blank_svg, "<svg></svg>");
  std::string junk = Path("junk.jpg");
  testutil::WriteFile(junk, "not a picture at all");

  auto unsupported = [](const std::string&) -> core::Result<Json> {
    return core::Fail(core::Errorf("mac: %w", core::ErrNotSupported));
  };
  auto refused = [](const std::string&) -> core::Result<Json> {
    return core::Fail(core::Error("properties refused"));
  };
  struct Case {
    std::string name;
    std::function<core::Result<Json>(const std::string&)> props;
    std::string path;
    std::string container;
    int64_t w, h;
    std::string error;  // part of the error; "" for none
  };
  const Case cases[] = {
      {"header of a PNG", unsupported, png, "png", 40, 20, ""},
      {"header after another failure", refused, png, "png", 40, 20, ""},
      {"SVG text", refused, svg, "svg", 64, 32, ""},
      {"SVG without a size", unsupported, blank_svg, "svg", 0, 0, ""},
      {"junk where the platform has no reader", unsupported, junk, "", 0, 0,
       "unknown picture format"},
      {"junk", refused, junk, "", 0, 0, "properties refused"},
      {"the platform's properties", nullptr, png, "png", 40, 20, ""},
  };
  for (const Case& c : cases) {
    Prober p;
    p.ImageProperties = c.props;
    Probed got = p.Probe(kCtx, c.path, "image");
    EXPECT_EQ(got.Meta.Container, c.container) << c.name;
    EXPECT_EQ(got.Width, c.w) << c.name;
    EXPECT_EQ(got.Height, c.h) << c.name;
    if (c.error.empty()) {
      EXPECT_FALSE(got.Err) << c.name << ": " << got.Err->Message();
    } else {
      ASSERT_TRUE(got.Err) << c.name;
      EXPECT_NE(got.Err->Message().find(c.error), std::string::npos)
          << c.name << ": " << got.Err->Message();
    }
  }
}

TEST_F(ProberTest, ADamagedPictureFailsThroughThePlatform) {
  std::string png = Path("dot.png");
  ASSERT_EQ(MakePNG(png), "");
  std::string data = testutil::ReadFile(png);
  std::string bad = Path("bad.png");
  testutil::WriteFile(bad, data.substr(0, 12) + std::string(40, '\x7f'));
  Probed got = Prober{}.Probe(kCtx, bad, "image");
  ASSERT_TRUE(got.Err);
  EXPECT_EQ(got.Width, 0);
  EXPECT_NE(got.Meta.Source, Stamp{});
}

TEST(ProberPDFTest, PageCountsOfTheText) {
  struct Case {
    std::string name;
    std::string text;
    int64_t pages;  // -1: "not a PDF"
  };
  const Case cases[] = {
      {"the largest tree count",
       "%PDF-1.7\n<< /Type /Pages /Kids [] /Count 12 >>\n"
       "<< /Count 3 /Type/Pages >>\n<< /Type /Page >>",
       12},
      {"count before type", "%PDF-1.4 << /Count 7\n/Kids [1 0 R] /Type /Pages>>", 7},
      {"a count beyond the dictionary does not count",
       "%PDF-1.4 << /Type /Pages >> << /Count 9 >> << /Type /Page >>", 1},
      {"pages counted one by one",
       "\r\n\t %PDF-1.3 /Type /Page /Type/Page /Type /Pages /Type /PageLabel", 2},
      {"binary bytes in between",
       "%PDF-1.5 /Type /Pages \xff\xfe\x80 /Count 4 >>", 4},
      {"nothing", "%PDF-1.0", 0},
      {"not a PDF", "hello %PDF", -1},
      {"blank too long", std::string(1025, ' ') + "%PDF", -1},
      {"blank at most 1,024 bytes", std::string(1024, ' ') + "%PDF", 0},
      {"empty", "", -1},
  };
  for (const Case& c : cases) {
    auto got = internal::CountPDFPagesIn(c.text);
    if (c.pages < 0) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Message(), "not a PDF") << c.name;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
      EXPECT_EQ(*got, c.pages) << c.name;
    }
  }
}

TEST_F(ProberTest, PDFsUseTheReaderElseTheirText) {
  std::string doc = Path("doc.pdf");
  testutil::WriteFile(doc, "%PDF-1.4\n<< /Type /Pages /Count 5 >>\n");
  std::string empty = Path("empty.pdf");
  testutil::WriteFile(empty, "");

  Prober reader;
  reader.PDF = [](const std::string&) {
    return core::Result<platform::PDFInfo>(platform::PDFInfo{
        .Pages = 3, .Width = 595.2756, .Height = 841.8898, .Encrypted = true});
  };
  Probed got = reader.Probe(kCtx, doc, "pdf");
  ASSERT_FALSE(got.Err);
  EXPECT_EQ(got.Meta.Container, "pdf");
  EXPECT_EQ(got.Meta.PDF,
            (PDF{.PageWidth = 595.276, .PageHeight = 841.89, .Encrypted = true}));
  EXPECT_EQ(got.Width, 595);
  EXPECT_EQ(got.Height, 842);
  EXPECT_EQ(got.Pages, 3);

  Prober scan;
  scan.PDF = [](const std::string&) -> core::Result<platform::PDFInfo> {
    return core::Fail(core::Errorf("mac: %w", core::ErrNotSupported));
  };
  got = scan.Probe(kCtx, doc, "pdf");
  ASSERT_FALSE(got.Err);
  EXPECT_EQ(got.Pages, 5);
  EXPECT_EQ(got.Width, 0);
  EXPECT_FALSE(got.Meta.PDF);
  got = scan.Probe(kCtx, empty, "pdf");
  ASSERT_TRUE(got.Err);
  EXPECT_EQ(got.Err->Message(), "not a PDF");

  Prober failing;
  failing.PDF = [](const std::string&) -> core::Result<platform::PDFInfo> {
    return core::Fail(core::Error("damaged xref"));
  };
  got = failing.Probe(kCtx, doc, "pdf");
  ASSERT_TRUE(got.Err);
  EXPECT_EQ(got.Err->Message(), "damaged xref");
  EXPECT_EQ(got.Pages, 0);
}

TEST_F(ProberTest, ThePDFScanRefusesWhatItCannotMap) {
  auto folder = internal::CountPDFPages(tmp_.Path());
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().Message().find("not a regular file"),
            std::string::npos);
  auto missing = internal::CountPDFPages(Path("none.pdf"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().Message().find("none.pdf"), std::string::npos);
}

TEST(ProberExtTest, Extensions) {
  struct Case {
    std::string path, ext;
  };
  const Case cases[] = {
      {"/a/b/Clip.MOV", "mov"}, {"/a.b/clip", ""}, {"/a/.hidden", "hidden"},
      {"clip.tar.gz", "gz"},   {"/a/b/", ""},     {"noext", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::ExtOf(c.path), c.ext) << c.path;
}

}  // namespace
}  // namespace lumbra::media
