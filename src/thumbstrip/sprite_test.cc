#include "thumbstrip/sprite.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "imgfit/picture.h"
#include "platform/encode.h"
#include "platform/picture.h"
#include "platform/picture_decode.h"
#include "testutil/testutil.h"
#include "thumbstrip/test_frames.h"

namespace lumbra::thumbstrip {
namespace {

TEST(SpriteFrameTest, TileForATime) {
  Sprite s;
  s.Version = 1;
  s.Interval = 2;
  s.Count = 21;
  s.Cols = 20;
  s.Rows = 2;
  s.Width = 16;
  s.Height = 9;
  struct Case {
    const char* name;
    double t;
    Rect want;
  };
  const Case kCases[] = {
      {"start", 0, {0, 0, 16, 9}},
      {"negative", -5, {0, 0, 16, 9}},
      {"39.9 s", 39.9, {19 * 16, 0, 20 * 16, 9}},
      {"second row", 40, {0, 9, 16, 18}},
      {"past the end", 1e6, {0, 9, 16, 18}},
  };
  for (const auto& c : kCases) EXPECT_EQ(s.Frame(c.t), c.want) << c.name;

  struct Broken {
    const char* name;
    int64_t count, cols;
    double interval;
  };
  const Broken kBroken[] = {{"no tiles", 0, 20, 2}, {"no interval", 21, 20, 0},
                            {"no columns", 21, 0, 2}, {"negative columns", 21, -3, 2}};
  for (const auto& b : kBroken) {
    Sprite d = s;
    d.Count = b.count;
    d.Cols = b.cols;
    d.Interval = b.interval;
    EXPECT_TRUE(d.Frame(10).Empty()) << b.name;
  }
}

TEST(PackSpriteTest, TwentyOneFramesMakeTwoRows) {
  testutil::TempDir dir;
  ASSERT_EQ(testframes::WriteFrames(dir.Path(), 21, 16, 10), "");
  auto s = PackSprite(dir.Path(), 21, 16, 10, dir.Join("sprite"), 2);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->Version, 1);
  EXPECT_EQ(s->Image, dir.Join("sprite.jpg"));
  EXPECT_EQ(s->Cols, 20);
  EXPECT_EQ(s->Rows, 2);
  EXPECT_EQ(s->Count, 21);
  auto sheet = platform::DecodeFile(dir.Join("sprite.jpg"));
  ASSERT_TRUE(sheet) << sheet.error().Message();
  auto px = sheet->RGBA();
  ASSERT_TRUE(px);
  ASSERT_EQ(px->Width, 320);
  ASSERT_EQ(px->Height, 20);
  auto at = [&](int x, int y) { return px->Pix.data() + (y * px->Width + x) * 4; };
  // Tile 20 holds frame 21 (bright); tile 21 is black.
  EXPECT_GT(at(8, 15)[0], 200);
  EXPECT_LT(at(24, 15)[0], 20);
  EXPECT_LT(at(24, 15)[1], 20);

  // Twenty frames fill one row.
  auto one_row = PackSprite(dir.Path(), 20, 16, 10, dir.Join("s20"), 2);
  ASSERT_TRUE(one_row);
  EXPECT_EQ(one_row->Cols, 20);
  EXPECT_EQ(one_row->Rows, 1);
}

TEST(PackSpriteTest, Failures) {
  testutil::TempDir dir;
  ASSERT_EQ(testframes::WriteFrames(dir.Path(), 2, 16, 10), "");
  testutil::WriteFile(dir.Join("00003.jpg"), "not a jpeg");
  struct Case {
    const char* name;
    int64_t count, w, h;
    std::string want;
  };
  const Case kCases[] = {
      {"no frames", 0, 16, 10, "thumbstrip: empty strip"},
      {"no width", 2, 0, 10, "thumbstrip: empty strip"},
      {"bad frame", 3, 16, 10, "thumbstrip: frame 3: "},
  };
  for (const auto& c : kCases) {
    auto s = PackSprite(dir.Path(), c.count, c.w, c.h, dir.Join("out"), 2);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().Message().substr(0, c.want.size()), c.want) << c.name;
  }
  // A missing frame file gives the file system's error as it is.
  auto missing = PackSprite(dir.Path(), 2, 16, 10, dir.Join("out"), 2);
  ASSERT_TRUE(missing);
  std::filesystem::remove(dir.Join("00002.jpg"));
  missing = PackSprite(dir.Path(), 2, 16, 10, dir.Join("out"), 2);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message().rfind(dir.Join("00002.jpg"), 0), 0u);
}

TEST(ReadSpriteTest, OnlyWholeIndexesAreUsable) {
  testutil::TempDir dir;
  const std::string base = dir.Join("sp");
  Sprite good;
  good.Version = 1;
  good.Image = "/elsewhere/old.jpg";
  good.Interval = 2;
  good.Count = 3;
  good.Cols = 3;
  good.Rows = 1;
  good.Width = 16;
  good.Height = 9;
  good.Duration = 6;
  good.Src = {"/v.mp4", 10, 20};
  ASSERT_TRUE(WriteSprite(base, good));
  const std::string text = testutil::ReadFile(base + ".json");
  EXPECT_EQ(text.substr(0, 20), "{\n  \"version\": 1,\n  ");
  EXPECT_NE(text.back(), '\n');
  EXPECT_FALSE(ReadSprite(base).second);  // no sheet yet
  testutil::WriteFile(base + ".jpg", "sheet");
  auto [read, usable] = ReadSprite(base);
  ASSERT_TRUE(usable);
  EXPECT_EQ(read.Image, base + ".jpg");
  EXPECT_EQ(read.Src, good.Src);
  EXPECT_EQ(read.Duration, 6);

  struct Case {
    const char* name;
    int64_t version, count, cols;
  };
  const Case kCases[] = {{"version 2", 2, 3, 3}, {"no tiles", 1, 0, 3}, {"no columns", 1, 3, 0}};
  for (const auto& c : kCases) {
    Sprite s = good;
    s.Version = c.version;
    s.Count = c.count;
    s.Cols = c.cols;
    ASSERT_TRUE(WriteSprite(base, s));
    EXPECT_FALSE(ReadSprite(base).second) << c.name;
  }
  testutil::WriteFile(base + ".json", "{broken");
  EXPECT_FALSE(ReadSprite(base).second);
}

}  // namespace
}  // namespace lumbra::thumbstrip
