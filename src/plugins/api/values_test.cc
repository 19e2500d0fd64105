#include "plugins/api/values.h"

#include <gtest/gtest.h>

#include <string>

namespace lumbra::plugins::api {
namespace {

TEST(ValuesTest, Num) {
  Values v;
  v.Set("n", 2.5).Set("s", " 7.25 ").Set("bad", "seven").Set("b", true);
  v.Set("none", std::monostate{}).Set("plus", "+3");
  EXPECT_EQ(v.Num("n"), 2.5);
  EXPECT_EQ(v.Num("s"), 7.25);
  EXPECT_EQ(v.Num("plus"), 3);
  EXPECT_FALSE(v.Num("bad").has_value());
  EXPECT_FALSE(v.Num("b").has_value());
  EXPECT_FALSE(v.Num("none").has_value());
  EXPECT_FALSE(v.Num("absent").has_value());
  EXPECT_EQ(v.Str("s"), " 7.25 ");
  EXPECT_EQ(v.Str("n"), "");
  EXPECT_EQ(v.Str("absent"), "");
}

TEST(ValuesTest, ParseSpans) {
  struct Case {
    std::string text;
    double duration;
    std::vector<Span> want;
  };
  const std::vector<Case> kCases = {
      {"0-5,10-20", 60, {{0, 5}, {10, 20}}},
      {" 0 - 5 , 10-20 ", 0, {{0, 5}, {10, 20}}},
      {"9.5-12", 10, {{9.5, 10}}},       // cut to the duration
      {"9.95-12", 10, {}},               // under 0.1 s once cut
      {"5-5.05,x-3,3,-1-2,4-y", 0, {}},  // short, unreadable, no dash, negative
      {"20-10,1-2", 0, {{1, 2}}},        // backwards is too short
      {"", 10, {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ParseSpans(c.text, c.duration), c.want) << c.text;
  }
  std::string many;
  for (int i = 0; i < 60; ++i)
    many += std::to_string(i) + "-" + std::to_string(i + 1) + ",";
  auto spans = ParseSpans(many, 0);
  ASSERT_EQ(spans.size(), 50u);
  EXPECT_EQ(spans.back(), (Span{49, 50}));
}

}  // namespace
}  // namespace lumbra::plugins::api
