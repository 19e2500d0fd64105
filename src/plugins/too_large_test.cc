#include "plugins/too_large.h"

#include <gtest/gtest.h>

#include <string>

#include "core/format.h"
#include "i18n/i18n.h"
#include "safeimage/limit.h"

namespace lumbra::plugins {
namespace {

TEST(TooLargeErrorTest, SentenceStatesTheLimitInWholeMegapixels) {
  struct Case {
    std::string name;
    int64_t max_pixels;
    std::string want;
  };
  const Case kCases[] = {
      {"", 268435456,
       "The picture is 20000 × 15000, more than this tool takes (at most 256 "
       "megapixels): make it smaller first."},
      {"", 100,
       "The picture is 20000 × 15000, more than this tool takes (at most 1 "
       "megapixels): make it smaller first."},
      {"", 1572864,  // 1.5 × 2^20 rounds up
       "The picture is 20000 × 15000, more than this tool takes (at most 2 "
       "megapixels): make it smaller first."},
      {"", 1572863,
       "The picture is 20000 × 15000, more than this tool takes (at most 1 "
       "megapixels): make it smaller first."},
      {"Beach.png", 16777216,
       "Beach.png is 20000 × 15000, more than this tool takes (at most 16 "
       "megapixels): make it smaller first."},
  };
  for (const auto& c : kCases) {
    TooLargeError e{
        .Name = c.name, .W = 20000, .H = 15000, .MaxPixels = c.max_pixels};
    EXPECT_EQ(e.Text(), c.want) << c.max_pixels;
    EXPECT_EQ(e.ToError().Message(), c.want);
  }
}

TEST(TooLargeErrorTest, MatchesThePictureTooLargeError) {
  const core::Error size =
      safeimage::SizeError{.W = 9, .H = 9, .MaxPixels = 80}.ToError();
  const core::Error other("decode: broken");
  struct Case {
    std::string name;
    std::optional<core::Error> err;
    bool keeps_err_chain;  // the value also Is the underlying error
  };
  const Case kCases[] = {
      {"no cause", std::nullopt, false},
      {"size error", size, true},
      {"other cause", other, false},
  };
  for (const auto& c : kCases) {
    TooLargeError t{.W = 9, .H = 9, .MaxPixels = 80, .Err = c.err};
    core::Error err = t.ToError();
    EXPECT_TRUE(core::Is(err, safeimage::ErrPictureTooLarge)) << c.name;
    if (c.err) {
      EXPECT_EQ(core::Is(err, *c.err), c.keeps_err_chain) << c.name;
    }
    const TooLargeError* got = core::As<TooLargeError>(err);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->Err.has_value(), c.err.has_value()) << c.name;
  }
}

TEST(AsTooLargeTest, TheCarriedRecordOrOneMadeFromASizeError) {
  // A record already in the chain comes back with its own name.
  TooLargeError named{.Name = "a.jpg", .W = 1, .H = 2, .MaxPixels = 3};
  auto got = AsTooLarge(core::Wrap(named.ToError(), "run"), "other");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Name, "a.jpg");

  const core::Error size = core::Wrap(
      safeimage::SizeError{.W = 30000, .H = 20000, .MaxPixels = 268435456}
          .ToError(),
      "open b.png");
  got = AsTooLarge(size, "b.png");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Name, "b.png");
  EXPECT_EQ(got->W, 30000);
  EXPECT_EQ(got->H, 20000);
  EXPECT_EQ(got->MaxPixels, 268435456);
  ASSERT_TRUE(got->Err);
  EXPECT_TRUE(got->Err->SameAs(size));

  EXPECT_FALSE(AsTooLarge(core::Error("file too large"), "c"));
}

TEST(TooLargeErrorTest, SentenceIsTranslated) {
  i18n::SetLocale("zh-Hans");
  TooLargeError e{.W = 20000, .H = 15000, .MaxPixels = 268435456};
  EXPECT_EQ(e.Text(),
            "图片为 20000 × 15000，超出此工具的处理上限（最多 256 "
            "百万像素）：请先缩小。");
  i18n::SetLocale("en");
}

}  // namespace
}  // namespace lumbra::plugins
