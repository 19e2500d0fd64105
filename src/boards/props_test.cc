#include "boards/props.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace lumbra::boards {
namespace {

TEST(PropsTest, TextRoundTrips) {
  struct Case {
    const char* what;
    std::string in;
    std::string raw;  // Raw of PropsOf of in
  };
  const Case kCases[] = {
      {"no props", "", ""},
      {"empty object", "{}", ""},
      {"not JSON", "{name", ""},
      {"not an object", "[1,2]", ""},
      {"unknown member dropped", R"({"name":"Cat","zz":{"a":1}})", R"({"name":"Cat"})"},
      {"end without side", R"({"from":{"node":"n1"}})", R"({"from":{"node":"n1"}})"},
      {"end with side", R"({"to":{"node":"n2","side":"left"}})",
       R"({"to":{"node":"n2","side":"left"}})"},
      {"end of the wrong type", R"({"from":"n1","to":{"node":"n2"}})",
       R"({"to":{"node":"n2"}})"},
      {"zero ends left out", R"({"ends":[0,0,0,0],"width":2})", R"({"width":2})"},
      {"ends written", R"({"ends":[0,0,1,1]})", R"({"ends":[0,0,1,1]})"},
      {"short ends padded", R"({"ends":[0.5]})", R"({"ends":[0.5,0,0,0]})"},
      {"members of the wrong type passed over",
       R"({"name":5,"color":"#ffffff","width":"wide","dash":1})", R"({"color":"#ffffff"})"},
      {"keys in any letter case", R"({"Name":"A"})", R"({"name":"A"})"},
      {"members in field order",
       R"({"arrangeLabel":"L","emoji":"x","seq":2,"dash":true,"arrow":"end","text":"t","name":"n"})",
       R"({"name":"n","text":"t","arrow":"end","dash":true,"seq":2,"emoji":"x","arrangeLabel":"L"})"},
  };
  for (const auto& c : kCases) {
    library::BoardNode node{.Props = c.in};
    EXPECT_EQ(PropsOf(node).Raw(), c.raw) << c.what;
  }
}

TEST(PropsTest, EveryFieldSurvivesRaw) {
  Props p{.Name = "n",
          .Color = "#112233",
          .Fill = "#445566",
          .Width = 1.5,
          .Opacity = 0.4,
          .Tool = "marker",
          .Pts = "AABQ",
          .BW = 10,
          .BH = 20,
          .Text = "words <b>",
          .Size = 14,
          .Shape = "ellipse",
          .Radius = 8,
          .Ends = {0, 0.25, 1, 0.75},
          .Arrow = "both",
          .Dash = true,
          .From = End{"a", "top"},
          .To = End{"b", ""},
          .Seq = 3,
          .Icon = "star",
          .Emoji = "😀",
          .ArrangeLabel = "Label"};
  EXPECT_EQ(ParseProps(p.Raw()), p);
  EXPECT_EQ(ParseProps(Props{}.Raw()), Props{});
}

TEST(PropsTest, NumbersThatAreNotFiniteAreLeftOut) {
  Props p{.Width = std::numeric_limits<double>::quiet_NaN(),
          .Size = std::numeric_limits<double>::infinity(),
          .Seq = 1};
  EXPECT_EQ(p.Raw(), R"({"seq":1})");
  // A number too large for a double reads as nothing.
  EXPECT_EQ(ParseProps(R"({"width":1e999,"seq":1})").Width, 0);
}

TEST(PropsTest, Alpha) {
  struct Case {
    double opacity;
    double want;
  };
  const Case kCases[] = {{0, 1}, {0.4, 0.4}, {1, 1}, {1.5, 1}, {-0.5, 1}};
  for (const auto& c : kCases) {
    EXPECT_EQ(Props{.Opacity = c.opacity}.Alpha(), c.want) << c.opacity;
  }
}

TEST(PropsTest, Scaled) {
  const Props kShape{.Width = 2, .Size = 10, .Radius = 8};
  struct Case {
    const char* kind;
    double sx, sy;
    Props want;
  };
  const Case kCases[] = {
      {"shape", 0.5, 3, {.Width = 1, .Size = 10, .Radius = 4}},
      {"line", 2, 3, {.Width = 4, .Size = 10, .Radius = 16}},
      {"text", 2, 2, {.Width = 2, .Size = 20, .Radius = 8}},
      {"note", 2, 2, kShape},
      {"stroke", 2, 2, kShape},
      {"shape", 0, 2, kShape},
      {"text", 2, -1, kShape},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(kShape.Scaled(c.kind, c.sx, c.sy), c.want) << c.kind << " " << c.sx << " " << c.sy;
  }
}

TEST(PropsTest, Bound) {
  EXPECT_FALSE(Props{}.Bound());
  EXPECT_TRUE((Props{.From = End{"a", ""}}.Bound()));
  EXPECT_TRUE((Props{.To = End{"b", "left"}}.Bound()));
}

}  // namespace
}  // namespace lumbra::boards
