#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "safeimage/decode.h"
#include "safeimage/test_pictures.h"

namespace lumbra::safeimage {
namespace {

using imagetest::CountingReader;
using imagetest::Encode;
using imagetest::RuinedWebP;
using imagetest::StreamReader;

// Registers a fallback for a format for the life of a test and records the
// bytes it is given.
class ScopedFallback {
 public:
  ScopedFallback(std::string format, bool succeeds)
      : format_(std::move(format)) {
    Fallbacks()[format_] =
        [this, succeeds](std::string_view data) -> core::Result<Picture> {
      calls_.emplace_back(data);
      if (!succeeds) return core::Fail("fallback could not read it either");
      const std::vector<uint8_t> red = {255, 0, 0, 255, 0, 0,
                                        255, 0, 0, 255, 0, 0};
      return Picture::FromPixels(red, 2, 2, 3);
    };
  }
  ~ScopedFallback() { Fallbacks().erase(format_); }
  const std::vector<std::string>& Calls() const { return calls_; }

 private:
  std::string format_;
  std::vector<std::string> calls_;
};

enum class Source { kBytes, kSeekable, kStream };

core::Result<Decoded> DecodeFrom(Source source, const std::string& data) {
  switch (source) {
    case Source::kBytes:
      return DecodeBytes(data, 0);
    case Source::kSeekable: {
      CountingReader reader(data, /*seekable=*/true);
      return Decode(reader, 0);
    }
    case Source::kStream: {
      StreamReader reader(data);
      return Decode(reader, 0);
    }
  }
  return core::Fail("no such source");
}

constexpr Source kSources[] = {Source::kBytes, Source::kSeekable,
                               Source::kStream};

TEST(FallbackTest, RescuesWhatTheStandardReaderRejects) {
  const std::string ruined = RuinedWebP();
  ASSERT_FALSE(ruined.empty());
  {
    auto without = DecodeBytes(ruined, 0);
    ASSERT_FALSE(without.has_value())
        << "the ruined WebP must fail without a fallback";
    BytesReader reader(ruined);
    ASSERT_TRUE(DecodeConfig(reader, 0).has_value())
        << "its header must still read";
  }
  for (Source source : kSources) {
    ScopedFallback fallback("webp", /*succeeds=*/true);
    auto decoded = DecodeFrom(source, ruined);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().Message();
    EXPECT_EQ(decoded->format, "webp");
    EXPECT_EQ(decoded->picture.Width(), 2);
    EXPECT_EQ(decoded->picture.ColorModel(), "srgb");
    EXPECT_EQ(decoded->picture.Pixels()[0], 255);
    ASSERT_EQ(fallback.Calls().size(), 1u);
    EXPECT_EQ(fallback.Calls()[0], ruined)
        << "the fallback gets the whole input";
  }
}

TEST(FallbackTest, FailingFallbackReturnsTheStandardError) {
  const std::string ruined = RuinedWebP();
  const auto plain = DecodeBytes(ruined, 0);
  ASSERT_FALSE(plain.has_value());
  for (Source source : kSources) {
    ScopedFallback fallback("webp", /*succeeds=*/false);
    auto decoded = DecodeFrom(source, ruined);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(fallback.Calls().size(), 1u);
    EXPECT_TRUE(decoded.error().Message().starts_with("webp"))
        << decoded.error().Message();
    EXPECT_EQ(decoded.error().Message().find("fallback"), std::string::npos);
  }
}

TEST(FallbackTest, UnusedWhenTheStandardReaderSucceedsOrTheSizeIsRefused) {
  const std::string webp = Encode("webp", 64, 48);
  std::string huge = webp;
  // The VP8X canvas: 24-bit width - 1 at 24, height - 1 at 27.
  for (size_t i = 24; i < 30; ++i) huge[i] = '\xff';
  for (Source source : kSources) {
    ScopedFallback fallback("webp", /*succeeds=*/true);
    auto decoded = DecodeFrom(source, webp);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().Message();
    EXPECT_EQ(decoded->picture.Width(), 64);

    auto refused = DecodeFrom(source, huge);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(core::Is(refused.error(), ErrPictureTooLarge))
        << refused.error().Message();
    EXPECT_TRUE(fallback.Calls().empty());
  }
}

TEST(FallbackTest, AppliesOnlyToItsFormat) {
  ScopedFallback fallback("webp", /*succeeds=*/true);
  const std::string png = Encode("png", 64, 48);
  auto truncated = DecodeBytes(png.substr(0, png.size() / 2), 0);
  EXPECT_FALSE(truncated.has_value());
  EXPECT_TRUE(fallback.Calls().empty());
}

}  // namespace
}  // namespace lumbra::safeimage
