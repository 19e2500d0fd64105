#include "safeimage/decode.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vips/vips.h>

#include <string>
#include <thread>
#include <vector>

#include "safeimage/test_pictures.h"
#include "sniff/tiff.h"
#include "testutil/testutil.h"

namespace lumbra::safeimage {
namespace {

using imagetest::CountingReader;
using imagetest::Encode;
using imagetest::StreamReader;
using testutil::TempDir;

struct FormatCase {
  const char* format;
  bool alpha;
  bool exact;  // lossless: the pixels read back as written
};

const FormatCase kFormats[] = {
    {"jpeg", false, false}, {"png", false, true},  {"png", true, true},
    {"gif", false, false},  {"bmp", false, true},  {"tiff", false, true},
    {"tiff", true, true},   {"webp", false, true}, {"webp", true, true},
};

constexpr int kWidth = 64;
constexpr int kHeight = 48;

std::string Name(const FormatCase& c) {
  return std::string(c.format) + (c.alpha ? " with alpha" : "");
}

bool SamePixels(const Picture& a, const Picture& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         a.Bands() == b.Bands() && std::ranges::equal(a.Pixels(), b.Pixels());
}

// Expects `err` to be the refusal of a w × h picture under `max_pixels`.
void ExpectSizeError(const core::Error& err, int64_t w, int64_t h,
                     int64_t max_pixels, const std::string& label) {
  EXPECT_TRUE(core::Is(err, ErrPictureTooLarge))
      << label << ": " << err.Message();
  const auto* size = core::As<SizeError>(err);
  ASSERT_NE(size, nullptr) << label;
  EXPECT_EQ(size->W, w) << label;
  EXPECT_EQ(size->H, h) << label;
  EXPECT_EQ(size->MaxPixels, max_pixels) << label;
}

// Decodes `data` through a real pipe, which cannot seek.
core::Result<Decoded> DecodeThroughPipe(const std::string& data) {
  int fds[2];
  if (pipe(fds) != 0) return core::Fail("pipe failed");
  // The fixtures fit in the pipe's buffer, so one write completes at once.
  const bool written = write(fds[1], data.data(), data.size()) ==
                       static_cast<ssize_t>(data.size());
  close(fds[1]);
  if (!written) {
    close(fds[0]);
    return core::Fail("write to pipe failed");
  }
  FileReader reader(fds[0], "pipe");
  auto decoded = Decode(reader, 0);
  close(fds[0]);
  return decoded;
}

TEST(DecodeTest, EveryFormatDecodesAlikeFromEverySource) {
  TempDir dir;
  for (const auto& c : kFormats) {
    const std::string name = Name(c);
    const std::string data = Encode(c.format, kWidth, kHeight, c.alpha);

    auto from_bytes = DecodeBytes(data, 0);
    ASSERT_TRUE(from_bytes.has_value())
        << name << ": " << from_bytes.error().Message();
    const Picture& picture = from_bytes->picture;
    EXPECT_EQ(from_bytes->format, c.format) << name;
    EXPECT_EQ(picture.Width(), kWidth) << name;
    EXPECT_EQ(picture.Height(), kHeight) << name;
    EXPECT_EQ(picture.SampleFormat(), "uchar") << name;
    if (c.exact) {
      EXPECT_EQ(picture.Bands(), c.alpha ? 4 : 3) << name;
      const auto want = imagetest::Pattern(kWidth, kHeight, picture.Bands());
      EXPECT_TRUE(std::ranges::equal(picture.Pixels(), want)) << name;
    }

    BytesReader header_reader(data);
    auto config = DecodeConfig(header_reader, 0);
    ASSERT_TRUE(config.has_value()) << name << ": " << config.error().Message();
    EXPECT_EQ(config->format, c.format) << name;
    EXPECT_EQ(config->width, kWidth) << name;
    EXPECT_EQ(config->height, kHeight) << name;
    EXPECT_EQ(config->bands, picture.Bands()) << name;
    EXPECT_EQ(config->color_model, picture.ColorModel()) << name;

    const std::string path = dir.Join(std::string("p.") + c.format);
    testutil::WriteFile(path, data);
    auto from_file = DecodeFile(path, 0);
    ASSERT_TRUE(from_file.has_value())
        << name << ": " << from_file.error().Message();
    EXPECT_TRUE(SamePixels(from_file->picture, picture)) << name;

    StreamReader stream(data);
    auto from_stream = Decode(stream, 0);
    ASSERT_TRUE(from_stream.has_value())
        << name << ": " << from_stream.error().Message();
    EXPECT_TRUE(SamePixels(from_stream->picture, picture)) << name;
    EXPECT_EQ(from_stream->format, c.format) << name;

    auto from_pipe = DecodeThroughPipe(data);
    ASSERT_TRUE(from_pipe.has_value())
        << name << ": " << from_pipe.error().Message();
    EXPECT_TRUE(SamePixels(from_pipe->picture, picture)) << name;

    // A reader that stands past other data decodes from where it stands.
    const std::string framed = "prefix:" + data;
    BytesReader midway(framed);
    ASSERT_TRUE(midway.Seek(7, Whence::kStart).has_value());
    auto from_midway = Decode(midway, 0);
    ASSERT_TRUE(from_midway.has_value())
        << name << ": " << from_midway.error().Message();
    EXPECT_TRUE(SamePixels(from_midway->picture, picture)) << name;
  }
}

TEST(DecodeTest, LimitAppliesToTheDeclaredSize) {
  constexpr int64_t kPixels = int64_t{kWidth} * kHeight;
  for (const auto& c : kFormats) {
    const std::string name = Name(c);
    const std::string data = Encode(c.format, kWidth, kHeight, c.alpha);
    auto refused = DecodeBytes(data, kPixels - 1);
    ASSERT_FALSE(refused.has_value()) << name;
    ExpectSizeError(refused.error(), kWidth, kHeight, kPixels - 1, name);

    StreamReader stream(data);
    auto refused_stream = Decode(stream, kPixels - 1);
    ASSERT_FALSE(refused_stream.has_value()) << name;
    ExpectSizeError(refused_stream.error(), kWidth, kHeight, kPixels - 1, name);

    BytesReader reader(data);
    auto config = DecodeConfig(reader, kPixels - 1);
    ASSERT_FALSE(config.has_value()) << name;
    ExpectSizeError(config.error(), kWidth, kHeight, kPixels - 1, name);

    EXPECT_TRUE(DecodeBytes(data, kPixels).has_value()) << name;
  }
}

void PutBig(std::string& data, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i)
    data[at + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
}

void PutLittle(std::string& data, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i)
    data[at + i] = static_cast<char>(value >> (8 * i));
}

uint32_t CRC32(std::string_view bytes) {
  uint32_t crc = 0xffffffff;
  for (char ch : bytes) {
    crc ^= static_cast<uint8_t>(ch);
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// A PNG chunk: length, type, body and CRC.
std::string Chunk(std::string_view type, std::string_view body) {
  const std::string typed = std::string(type) + std::string(body);
  std::string chunk(4, '\0');
  PutBig(chunk, 0, body.size(), 4);
  chunk += typed;
  std::string crc(4, '\0');
  PutBig(crc, 0, CRC32(typed), 4);
  return chunk + crc;
}

// A PNG signature, an IHDR chunk declaring w × h and the end chunk.
std::string PNGHeader(uint32_t w, uint32_t h) {
  std::string ihdr(13, '\0');
  PutBig(ihdr, 0, w, 4);
  PutBig(ihdr, 4, h, 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // truecolour
  return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", ihdr) + Chunk("IEND", "");
}

// A real JPEG whose start-of-frame declares w × h.
std::string JPEGClaiming(uint16_t w, uint16_t h) {
  std::string jpeg = Encode("jpeg", kWidth, kHeight);
  const size_t sof = jpeg.find("\xff\xc0");
  if (sof == std::string::npos) return "";
  PutBig(jpeg, sof + 5, h, 2);
  PutBig(jpeg, sof + 7, w, 2);
  return jpeg;
}

// A real TIFF whose first directory declares w × h.
std::string TIFFClaiming(uint16_t w, uint16_t h) {
  std::string data = Encode("tiff", kWidth, kHeight);
  const auto tiff = sniff::TIFF::FromMark(data);
  if (!tiff) return "";
  const int64_t dir = tiff->U32(4);
  for (auto [tag, value] : {std::pair<int, uint16_t>{256, w}, {257, h}}) {
    const int64_t entry = tiff->Entry(dir, tag);
    if (entry < 0) return "";
    // SHORT or LONG, little-endian as libvips writes it.
    PutLittle(data, entry + 8, value, tiff->U16(entry + 2) == 3 ? 2 : 4);
  }
  return data;
}

TEST(DecodeTest, OversizedHeadersAreRefusedBeforeDecoding) {
  struct Case {
    std::string name;
    std::string data;
    int64_t w, h;
  };
  std::string gif = Encode("gif", kWidth, kHeight);
  PutLittle(gif, 6, 65535, 2);
  PutLittle(gif, 8, 65535, 2);
  std::string bmp = Encode("bmp", kWidth, kHeight);
  PutLittle(bmp, 18, 100000, 4);
  PutLittle(bmp, 22, 100000, 4);
  std::string bmp_top_down = bmp;
  PutLittle(bmp_top_down, 22, static_cast<uint32_t>(-100000), 4);
  std::string webp = Encode("webp", kWidth, kHeight);
  PutLittle(webp, 24, 0xffffff, 3);
  PutLittle(webp, 27, 0xffffff, 3);
  const Case kCases[] = {
      {"png", PNGHeader(100000, 100000), 100000, 100000},
      {"png wider than libpng allows", PNGHeader(0x7fffffff, 1), 0x7fffffff, 1},
      {"jpeg", JPEGClaiming(60000, 60000), 60000, 60000},
      {"gif", gif, 65535, 65535},
      {"bmp", bmp, 100000, 100000},
      {"bmp stored top-down", bmp_top_down, 100000, 100000},
      {"tiff", TIFFClaiming(60000, 60000), 60000, 60000},
      {"webp canvas", webp, 1 << 24, 1 << 24},
  };
  // Far more data follows than a header needs: refusing must not read it.
  const std::string padding(4 << 20, '\0');
  for (const auto& c : kCases) {
    ASSERT_FALSE(c.data.empty()) << c.name;
    auto decoded = DecodeBytes(c.data, 0);
    ASSERT_FALSE(decoded.has_value()) << c.name;
    ExpectSizeError(decoded.error(), c.w, c.h, kDefaultMaxPixels, c.name);

    BytesReader reader(c.data);
    auto config = DecodeConfig(reader, 0);
    ASSERT_FALSE(config.has_value()) << c.name;
    ExpectSizeError(config.error(), c.w, c.h, kDefaultMaxPixels, c.name);

    StreamReader stream(c.data);
    auto streamed = Decode(stream, 0);
    ASSERT_FALSE(streamed.has_value()) << c.name;
    ExpectSizeError(streamed.error(), c.w, c.h, kDefaultMaxPixels, c.name);

    const std::string padded = c.data + padding;
    CountingReader counting(padded, /*seekable=*/true);
    auto counted = Decode(counting, 0);
    ASSERT_FALSE(counted.has_value()) << c.name;
    ExpectSizeError(counted.error(), c.w, c.h, kDefaultMaxPixels, c.name);
    EXPECT_LT(counting.BytesRead(), 256u * 1024) << c.name;
  }
}

TEST(DecodeTest, TruncatedPicturesFail) {
  for (const auto& c : kFormats) {
    const std::string data = Encode(c.format, kWidth, kHeight, c.alpha);
    for (size_t keep : {size_t{0}, size_t{10}, size_t{40}, data.size() * 4 / 10,
                        data.size() * 7 / 10}) {
      const std::string label = Name(c) + " cut to " + std::to_string(keep);
      const std::string cut = data.substr(0, keep);
      auto decoded = DecodeBytes(cut, 0);
      ASSERT_FALSE(decoded.has_value()) << label;
      EXPECT_FALSE(core::Is(decoded.error(), ErrPictureTooLarge)) << label;
      EXPECT_FALSE(decoded.error().Message().empty()) << label;
      StreamReader stream(cut);
      EXPECT_FALSE(Decode(stream, 0).has_value()) << label;
    }
  }
}

TEST(DecodeTest, DamagedPixelDataFailsEveryTime) {
  // libvips decodes some formats on worker threads that can lose a decoder's
  // error; each damaged picture must fail on every try, not now and then.
  struct Case {
    const char* name;
    std::string data;
  };
  const std::string png = Encode("png", kWidth, kHeight);
  const std::string jpeg = Encode("jpeg", kWidth, kHeight);
  const Case kCases[] = {
      {"webp with ruined image data", imagetest::RuinedWebP()},
      {"png cut in its image data", png.substr(0, png.size() * 3 / 4)},
      {"jpeg cut in its scan", jpeg.substr(0, jpeg.size() * 3 / 4)},
  };
  for (const auto& c : kCases) {
    int decoded = 0;
    for (int i = 0; i < 20; ++i) decoded += DecodeBytes(c.data, 0).has_value();
    EXPECT_EQ(decoded, 0) << c.name;
  }
}

TEST(DecodeTest, OtherDataIsNotSupported) {
  struct Case {
    const char* name;
    std::string data;
  };
  using namespace std::string_literals;
  const Case kCases[] = {
      {"empty", ""},
      {"text", "just some words, nothing more"},
      {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"heic",
       "\0\0\0\x18"
       "ftypheic\0\0\0\0mif1heic"s},
      {"icon", "\0\0\1\0\1\0\x10\x10\0\0\0\0"s + std::string(64, '\0')},
      {"big-endian bigtiff", "MM\0\x2b\0\x08\0\0"s + std::string(64, '\0')},
      {"riff wave", "RIFF\x24\0\0\0WAVEfmt "s + std::string(64, '\0')},
  };
  for (const auto& c : kCases) {
    auto decoded = DecodeBytes(c.data, 0);
    ASSERT_FALSE(decoded.has_value()) << c.name;
    EXPECT_TRUE(core::Is(decoded.error(), core::ErrNotSupported)) << c.name;
    EXPECT_EQ(decoded.error().Message(), "safeimage: unknown picture format")
        << c.name;
    BytesReader reader(c.data);
    auto config = DecodeConfig(reader, 0);
    ASSERT_FALSE(config.has_value()) << c.name;
    EXPECT_TRUE(core::Is(config.error(), core::ErrNotSupported)) << c.name;
  }
}

TEST(DecodeTest, ReadErrorsComeBackUnchanged) {
  const core::Error kBroken = core::Error::Sentinel("disk went away");
  for (const char* format : {"png", "jpeg", "bmp", "tiff", "webp"}) {
    const std::string data = Encode(format, kWidth, kHeight);
    for (size_t fail_after : {size_t{0}, size_t{10}, size_t{200}}) {
      for (bool seekable : {true, false}) {
        const std::string label = std::string(format) + " failing after " +
                                  std::to_string(fail_after) +
                                  (seekable ? " seekable" : " stream");
        CountingReader reader(data, seekable, fail_after, kBroken);
        auto decoded = Decode(reader, 0);
        ASSERT_FALSE(decoded.has_value()) << label;
        EXPECT_TRUE(core::Is(decoded.error(), kBroken))
            << label << ": " << decoded.error().Message();
        CountingReader header_reader(data, seekable, fail_after, kBroken);
        auto config = DecodeConfig(header_reader, 0);
        ASSERT_FALSE(config.has_value()) << label;
        EXPECT_TRUE(core::Is(config.error(), kBroken)) << label;
      }
    }
  }
}

TEST(DecodeTest, MissingFileIsNotFound) {
  TempDir dir;
  auto decoded = DecodeFile(dir.Path() + "/absent.png", 0);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_TRUE(core::Is(decoded.error(), core::ErrNotFound));
  EXPECT_NE(decoded.error().Message().find("absent.png"), std::string::npos);
}

TEST(DecodeTest, DecodesOnSeveralThreadsAtOnce) {
  const std::string pictures[] = {Encode("png", kWidth, kHeight),
                                  Encode("jpeg", kWidth, kHeight),
                                  Encode("webp", kWidth, kHeight)};
  const int threads_before = vips_concurrency_get();
  constexpr int kThreads = 4;
  std::vector<int> failures(kThreads, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 12; ++i) {
          auto decoded = DecodeBytes(pictures[(i + t) % 3], 0);
          if (!decoded || decoded->picture.Width() != kWidth) ++failures[t];
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(failures[t], 0) << "thread " << t;
  // WebP decodes hold libvips to one thread; the count comes back after.
  EXPECT_EQ(vips_concurrency_get(), threads_before);
}

}  // namespace
}  // namespace lumbra::safeimage
