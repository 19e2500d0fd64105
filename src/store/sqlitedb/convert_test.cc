#include "store/sqlitedb/convert.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace lumbra::store::sqlitedb {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(ConvertTest, AsInt) {
  struct Case {
    Value in;
    int64_t want;
  };
  const Case kCases[] = {
      {int64_t{42}, 42},
      {kMin, kMin},
      {3.9, 3},
      {-3.9, -3},
      {1e300, kMax},
      {-1e300, kMin},
      {std::nan(""), 0},
      {"123", 123},
      {"-17", -17},
      {"+5", 5},
      {"007", 7},
      {"12abc", 0},
      {" 12", 0},
      {"1.5", 0},
      {"", 0},
      {"-", 0},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"99999999999999999999999", kMax},
      {"-9223372036854775808", kMin},
      {"-99999999999999999999999", kMin},
      {Bytes{'1', '2'}, 0},
      {Value(), 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(AsInt(c.in), c.want) << DebugString(c.in);
  }
}

TEST(ConvertTest, AsFloat) {
  struct Case {
    Value in;
    double want;
  };
  const Case kCases[] = {
      {2.5, 2.5},      {int64_t{-7}, -7.0}, {"1.25", 1.25}, {"-3e2", -300.0},
      {"+4", 4.0},     {"1.5x", 0},         {"", 0},        {"1e999", 0},
      {Bytes{'1'}, 0}, {Value(), 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(AsFloat(c.in), c.want) << DebugString(c.in);
  }
}

TEST(ConvertTest, AsString) {
  struct Case {
    Value in;
    std::string want;
  };
  const Case kCases[] = {
      {"text", "text"},
      {Bytes{'a', 0, 'b'}, std::string("a\0b", 3)},
      {int64_t{-12}, "-12"},
      {1234567.0, "1.234567e+06"},
      {123456.0, "123456"},
      {0.00001, "1e-05"},
      {0.0001, "0.0001"},
      {0.1, "0.1"},
      {2.0, "2"},
      {-1.5, "-1.5"},
      {Value(), ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(AsString(c.in), c.want) << DebugString(c.in);
  }
}

TEST(ConvertTest, AsBytes) {
  EXPECT_EQ(AsBytes(Bytes{1, 2, 3}), (Bytes{1, 2, 3}));
  EXPECT_EQ(AsBytes(Bytes{}), Bytes{});
  EXPECT_EQ(AsBytes("hi"), (Bytes{'h', 'i'}));
  EXPECT_EQ(AsBytes(int64_t{1}), std::nullopt);
  EXPECT_EQ(AsBytes(1.0), std::nullopt);
  EXPECT_EQ(AsBytes(Value()), std::nullopt);
}

TEST(ConvertTest, FromMS) {
  using std::chrono::milliseconds;
  EXPECT_EQ(FromMS(Value()), core::Time{});
  EXPECT_EQ(FromMS(int64_t{1700000000123}),
            core::Time(milliseconds(1700000000123)));
  EXPECT_EQ(FromMS(int64_t{-1500}), core::Time(milliseconds(-1500)));
  // Text and floats go through AsInt.
  EXPECT_EQ(FromMS("2500"), core::Time(milliseconds(2500)));
  EXPECT_EQ(FromMS(2500.9), core::Time(milliseconds(2500)));
}

}  // namespace
}  // namespace lumbra::store::sqlitedb
