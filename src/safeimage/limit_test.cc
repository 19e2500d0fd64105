#include "safeimage/limit.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace lumbra::safeimage {
namespace {

TEST(CheckTest, AcceptsSizesWithinTheLimit) {
  struct Case {
    const char* name;
    int64_t w, h, limit;
    bool ok;
    int64_t applied;  // the MaxPixels a refusal reports
  };
  constexpr int64_t kSide = 16384;
  const Case kCases[] = {
      {"default square", kSide, kSide, 0, true, kDefaultMaxPixels},
      {"negative limit means default", kSide, kSide, -5, true,
       kDefaultMaxPixels},
      // Only the pixel count is limited: a long thin strip passes.
      {"side past 16384", kSide + 1, 1, 0, true, kDefaultMaxPixels},
      {"wide strip of the limit", kDefaultMaxPixels, 1, 0, true,
       kDefaultMaxPixels},
      {"strip one past the limit", kDefaultMaxPixels + 1, 1, 0, false,
       kDefaultMaxPixels},
      {"too many pixels", 20000, 20000, 0, false, kDefaultMaxPixels},
      {"negative width", -1, 10, 0, false, kDefaultMaxPixels},
      {"negative height", 10, -1, 0, false, kDefaultMaxPixels},
      {"empty", 0, 0, 0, true, kDefaultMaxPixels},
      {"zero width, height at the limit", 0, 100, 100, true, 100},
      {"zero width, height over the limit", 0, 101, 100, false, 100},
      {"small limit exact", 10, 10, 100, true, 100},
      {"small limit one row over", 10, 11, 100, false, 100},
      {"small limit side over", 101, 0, 100, false, 100},
      // 2^32 × 2^32 wraps to 0 in 64 bits: the product must not be trusted.
      {"product that would overflow", int64_t{1} << 32, int64_t{1} << 32,
       INT64_MAX, false, INT64_MAX},
      {"largest product", int64_t{1} << 31, (int64_t{1} << 32) - 1, INT64_MAX,
       true, INT64_MAX},
  };
  for (const auto& c : kCases) {
    const auto got = Check(c.w, c.h, c.limit);
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (c.ok) continue;
    EXPECT_TRUE(core::Is(got.error(), ErrPictureTooLarge)) << c.name;
    const auto* size = core::As<SizeError>(got.error());
    ASSERT_NE(size, nullptr) << c.name;
    EXPECT_EQ(size->W, c.w) << c.name;
    EXPECT_EQ(size->H, c.h) << c.name;
    EXPECT_EQ(size->MaxPixels, c.applied) << c.name;
  }
}

TEST(CheckTest, RefusalTextNamesSizeAndLimit) {
  const auto got = Check(20000, 20000, 0);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(),
            "safeimage: picture too large to decode: 20000×20000 "
            "(at most 268435456 pixels)");
  EXPECT_EQ(ErrPictureTooLarge.Message(),
            "safeimage: picture too large to decode");
}

}  // namespace
}  // namespace lumbra::safeimage
