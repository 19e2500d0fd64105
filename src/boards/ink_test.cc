#include "boards/ink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "boards/base64.h"
#include "boards/ink_internal.h"

namespace lumbra::boards {
namespace {

std::string Bytes(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

TEST(StrokeTextTest, EncodesAndDecodes) {
  struct Case {
    const char* what;
    std::vector<Point> points;
    std::string text;
    std::vector<Point> back;  // what the text decodes to
  };
  const Case kCases[] = {
      {"no points", {}, "", {}},
      {"three points",
       {{0, 0, 2}, {1, 0.5, 2}, {-3.2, 100, 1.5}},
       "AABQKBQApwGMHxM",
       {{0, 0, 2}, {1, 0.5, 2}, {-3.2, 100, 1.5}}},
      // 0.125 x 20 = 2.5 rounds away from zero, to 3.
      {"halves away from zero", {{0.125, -0.125, 1}}, EncodeBase64(Bytes({6, 5, 40})),
       {{0.15, -0.15, 1}}},
      // Each point is rounded before the difference: errors do not add up.
      {"no drift",
       {{0.01, 0, 1}, {0.02, 0, 1}, {0.03, 0, 1}, {0.04, 0, 1}},
       EncodeBase64(Bytes({0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 0, 0})),
       {{0, 0, 1}, {0, 0, 1}, {0.05, 0, 1}, {0.05, 0, 1}}},
      {"not a number stored as 0", {{std::nan(""), 1, 1}}, EncodeBase64(Bytes({0, 40, 40})),
       {{0, 1, 1}}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EncodePoints(c.points), c.text) << c.what;
    auto back = DecodePoints(c.text);
    ASSERT_TRUE(back.has_value()) << c.what << ": " << back.error().Message();
    ASSERT_EQ(back->size(), c.back.size()) << c.what;
    for (size_t i = 0; i < c.back.size(); ++i) {
      EXPECT_NEAR((*back)[i].X, c.back[i].X, 1e-12) << c.what << " " << i;
      EXPECT_NEAR((*back)[i].Y, c.back[i].Y, 1e-12) << c.what << " " << i;
      EXPECT_NEAR((*back)[i].W, c.back[i].W, 1e-12) << c.what << " " << i;
    }
  }
}

TEST(StrokeTextTest, ExtremeValuesStillDecode) {
  const double kBig = std::numeric_limits<double>::max();
  std::vector<Point> points = {{kBig, -kBig, 1},
                               {-kBig, kBig, 1},
                               {std::numeric_limits<double>::infinity(), 0, 1}};
  auto back = DecodePoints(EncodePoints(points));
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  ASSERT_EQ(back->size(), 3u);
  EXPECT_GT((*back)[0].X, 1e17);
  EXPECT_LT((*back)[1].X, -1e17);
}

TEST(StrokeTextTest, Refused) {
  // Ten bytes 0xfe..0x01: the zigzag form of the largest 64-bit number.
  std::string most = Bytes({0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01});
  struct Case {
    const char* what;
    std::string text;
    const char* error;
  };
  const Case kCases[] = {
      {"truncated record", "AAA", "boards: bad points"},
      {"record cut inside a value", EncodeBase64(Bytes({0, 0x80})), "boards: bad points"},
      {"value longer than 64 bits",
       EncodeBase64(Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0, 0})),
       "boards: bad points"},
      {"tenth byte past 64 bits",
       EncodeBase64(Bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0, 0})),
       "boards: bad points"},
      {"sum past 64 bits", EncodeBase64(most + Bytes({0, 0}) + most + Bytes({0, 0})),
       "boards: bad points"},
      {"padding", "AABQKBQApwGMHxM=", "illegal base64 data at input byte 15"},
      {"padded group", "AA==", "illegal base64 data at input byte 2"},
      {"url alphabet", "AA-_", "illegal base64 data at input byte 2"},
      {"line break", "AAAA\nAAAA", "illegal base64 data at input byte 4"},
      {"one character over", "AAAAA", "illegal base64 data at input byte 4"},
  };
  for (const auto& c : kCases) {
    auto got = DecodePoints(c.text);
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error().Message(), c.error) << c.what;
    if (std::string(c.error) == "boards: bad points") {
      EXPECT_TRUE(got.error().Is(ErrBadPoints)) << c.what;
    }
  }
  // One value at the largest 64-bit number alone is no overflow.
  EXPECT_TRUE(DecodePoints(EncodeBase64(most + Bytes({0, 0}))).has_value());
}

TEST(Base64Test, RoundTripsEveryLength) {
  std::string data;
  for (int i = 0; i < 70; ++i) {
    auto back = DecodeBase64(EncodeBase64(data));
    ASSERT_TRUE(back.has_value()) << i;
    EXPECT_EQ(*back, data) << i;
    EXPECT_EQ(EncodeBase64(data).find('='), std::string::npos);
    data.push_back(static_cast<char>(i * 37 + 200));
  }
  EXPECT_EQ(EncodeBase64("\xfb\xff"), "+/8");
}

TEST(InkTest, Samples) {
  // Without simulation the width is the given one and a straight line keeps
  // only its ends.
  std::vector<Sample> line;
  for (int i = 0; i <= 10; ++i) line.push_back({i * 3.0, i * 1.0, i * 0.01});
  auto plain = Ink(line, false, 2, 0.35);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain.front(), (Point{0, 0, 2}));
  EXPECT_EQ(plain.back(), (Point{30, 10, 2}));

  EXPECT_TRUE(Ink({}, true, 2, 0.35).empty());

  // Two samples at one time stamp: dt is 1/240 s. Speed 1 / (1/240) / 2 =
  // 120, v = 36, factor 1.15 - 36/550.
  auto same = Ink({{0, 0, 0}, {1, 0, 0}}, true, 2, 0.35);
  ASSERT_EQ(same.size(), 2u);
  double w = (1.15 - 36.0 / 550) * 2;
  EXPECT_DOUBLE_EQ(same[1].W, w);
  EXPECT_DOUBLE_EQ(same[0].W, w) << "the first point takes the second's width";

  // Slow drawing thickens up to 1.15 times, fast thins down to 0.6 times.
  auto slow = Ink({{0, 0, 0}, {0.1, 0, 1}}, true, 2, 0);
  EXPECT_NEAR(slow[1].W, 2 * (1.15 - 0.3 * 0.05 / 550), 1e-12);
  auto fast = Ink({{0, 0, 0}, {1000, 0, 0.001}}, true, 2, 0);
  EXPECT_DOUBLE_EQ(fast[1].W, 1.2);
}

TEST(InkTest, Smooth) {
  EXPECT_EQ(internal::smooth({{0, 0, 1}, {4, 4, 1}}), (std::vector<Point>{{0, 0, 1}, {4, 4, 1}}));
  // Two passes of 1-2-1 over a spike.
  auto got = internal::smooth({{0, 0, 1}, {0, 8, 1}, {0, 0, 1}});
  EXPECT_EQ(got[1], (Point{0, 2, 1}));
  auto wide = internal::smooth({{0, 0, 0}, {0, 0, 0}, {0, 16, 4}, {0, 0, 0}, {0, 0, 0}});
  EXPECT_EQ(wide[2], (Point{0, 6, 1.5}));
  EXPECT_EQ(wide[1], (Point{0, 4, 1}));
}

TEST(InkTest, Simplify) {
  struct Case {
    const char* what;
    std::vector<Point> in;
    double tolerance;
    std::vector<Point> want;
  };
  const Case kCases[] = {
      {"two points", {{0, 0, 1}, {5, 5, 1}}, 1, {{0, 0, 1}, {5, 5, 1}}},
      {"no tolerance", {{0, 0, 1}, {5, 0, 1}, {10, 0, 1}}, 0, {{0, 0, 1}, {5, 0, 1}, {10, 0, 1}}},
      {"on the line", {{0, 0, 1}, {5, 0, 1}, {10, 0, 1}}, 0.5, {{0, 0, 1}, {10, 0, 1}}},
      {"width kept", {{0, 0, 1}, {5, 0, 1.2}, {10, 0, 1}}, 0.5,
       {{0, 0, 1}, {5, 0, 1.2}, {10, 0, 1}}},
      {"small width change", {{0, 0, 1}, {5, 0, 1.05}, {10, 0, 1}}, 0.5, {{0, 0, 1}, {10, 0, 1}}},
      {"corner", {{0, 0, 1}, {5, 0, 1}, {10, 0, 1}, {10, 5, 1}, {10, 10, 1}}, 0.5,
       {{0, 0, 1}, {10, 0, 1}, {10, 10, 1}}},
      {"below tolerance", {{0, 0, 1}, {5, 0.4, 1}, {10, 0, 1}}, 0.5, {{0, 0, 1}, {10, 0, 1}}},
  };
  for (const auto& c : kCases) EXPECT_EQ(Simplify(c.in, c.tolerance), c.want) << c.what;
}

TEST(InkTest, Curve) {
  std::vector<Point> two = {{0, 0, 1}, {10, 0, 1}};
  EXPECT_EQ(Curve(two, 2.5), two);
  std::vector<Point> three = {{0, 0, 1}, {10, 0, 1}, {20, 0, 3}};
  auto got = Curve(three, 2.5);
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[0], three[0]);
  EXPECT_EQ(got[4], three[1]);
  EXPECT_EQ(got[8], three[2]);
  EXPECT_DOUBLE_EQ(got[6].W, 2) << "widths run linearly";
  EXPECT_EQ(Curve(three, 0), three);
  // Long pieces take at most 16 samples.
  EXPECT_EQ(Curve({{0, 0, 1}, {1000, 0, 1}, {2000, 0, 1}}, 1).size(), 33u);
  // The curve runs through its points.
  Point p = internal::catmull({0, 0, 1}, {10, 10, 1}, {20, 0, 3}, {30, 10, 1}, 0);
  EXPECT_EQ(p, (Point{10, 10, 1}));
}

TEST(InkTest, StrokeBox) {
  EXPECT_EQ(StrokeBox({}).Box, (Rect{}));
  auto one = StrokeBox({{10, 10, 1}});
  EXPECT_EQ(one.Box, (Rect{9.5, 9.5, 4, 4}));
  EXPECT_EQ(one.Points, (std::vector<Point>{{0.5, 0.5, 1}}));
  auto two = StrokeBox({{0, 0, 2}, {20, 10, 4}});
  EXPECT_EQ(two.Box, (Rect{-1, -1, 23, 13}));
  EXPECT_EQ(two.Points, (std::vector<Point>{{1, 1, 2}, {21, 11, 4}}));
}

TEST(InkTest, StrokeAt) {
  std::vector<Point> stored = {{0, 0, 2}, {10, 20, 2}};
  // bw 0: unscaled at the box's corner.
  EXPECT_EQ(StrokeAt(stored, 5, 6, 100, 100, Props{.BW = 0, .BH = 20}),
            (std::vector<Point>{{5, 6, 2}, {15, 26, 2}}));
  // Stretched from 10 by 20 to 20 by 80: widths by sqrt(2 x 4).
  auto got = StrokeAt(stored, 0, 0, 20, 80, Props{.BW = 10, .BH = 20});
  EXPECT_EQ(got[1].X, 20);
  EXPECT_EQ(got[1].Y, 80);
  EXPECT_DOUBLE_EQ(got[1].W, 2 * std::sqrt(8.0));
}

TEST(InkTest, NearStroke) {
  struct Case {
    const char* what;
    std::vector<Point> points;
    double x, y, tolerance;
    bool want;
  };
  const Case kCases[] = {
      {"no points", {}, 0, 0, 100, false},
      {"one point, inside", {{0, 0, 4}}, 3, 0, 1, true},
      {"one point, outside", {{0, 0, 4}}, 3.1, 0, 1, false},
      {"segment, the wider end counts", {{0, 0, 2}, {10, 0, 6}}, 5, 3.9, 1, true},
      {"segment, beyond", {{0, 0, 2}, {10, 0, 6}}, 5, 4.1, 1, false},
      {"past the end", {{0, 0, 2}, {10, 0, 2}}, 12.5, 0, 1, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(NearStroke(c.points, c.x, c.y, c.tolerance), c.want) << c.what;
  }
  EXPECT_EQ(internal::segDist(3, 4, 0, 0, 0, 0), 5);
  EXPECT_EQ(internal::segDist(5, 3, 0, 0, 10, 0), 3);
  EXPECT_EQ(internal::segDist(-3, 4, 0, 0, 10, 0), 5);
}

}  // namespace
}  // namespace lumbra::boards
