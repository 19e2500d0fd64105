#include "core/json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lumbra::core {
namespace {

TEST(JSONTest, EncodesInFieldOrderWithEscapes) {
  Json v;
  v["version"] = 1;
  v["name"] = "<b>Tom & Jerry</b>\u2028";
  v["rating"] = 4.0;
  v["tags"] = Json::array();
  v["empty"] = Json::object();
  v["bad"] = std::string("a\xff" "b");
  EXPECT_EQ(EncodeJSON(v),
            R"({"version":1,"name":"\u003cb\u003eTom \u0026 Jerry\u003c/b\u003e\u2028","rating":4,"tags":[],"empty":{},"bad":"a)"
            "\xEF\xBF\xBD"
            R"(b"})");
  EXPECT_EQ(EncodeJSON(v, {.indent = -1, .escape_html = false}).find("<b>") !=
                std::string::npos,
            true);
}

TEST(JSONTest, FileFormIsIndentedWithNewline) {
  Json v;
  v["a"] = Json::array({1, 2});
  v["b"] = Json::object({{"c", true}});
  EXPECT_EQ(EncodeJSONFile(v),
            "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {\n    \"c\": true\n  }\n}\n");
}

TEST(JSONTest, RoundTripsThroughParse) {
  Json v;
  v["text"] = "<&>\u2028 中文 \"q\"\n";
  v["n"] = -12;
  v["f"] = 0.25;
  auto back = ParseJSON(EncodeJSON(v));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, v);
}

TEST(JSONTest, ParseErrorIsAnError) {
  auto r = ParseJSON("{\"a\":");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("invalid JSON"), std::string::npos);
}

TEST(JSONTest, DeepNestingIsRefusedNotACrash) {
  struct Case {
    int depth;
    bool ok;
  };
  for (const Case& c : {Case{kMaxJSONNesting, true},
                        Case{kMaxJSONNesting + 1, false},
                        Case{1'000'000, false}}) {
    std::string text(c.depth, '[');
    text += std::string(c.depth, ']');
    auto got = ParseJSON(text);
    EXPECT_EQ(got.has_value(), c.ok) << c.depth;
    if (!c.ok) {
      EXPECT_EQ(got.error().Message(), "invalid JSON: nested deeper than 512 levels");
    }
  }
  std::string objects;
  for (int i = 0; i < 100'000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(100'000, '}');
  EXPECT_FALSE(ParseJSON(objects).has_value());
  EXPECT_TRUE(ParseJSON("[[1]]", 2).has_value());
  EXPECT_FALSE(ParseJSON("[[[1]]]", 2).has_value());
}

TEST(JSONTest, FindKeyPrefersExactThenAnyCase) {
  auto v = *ParseJSON(R"({"Name":"upper","name":"exact","ID":1})");
  ASSERT_NE(FindKey(v, "name"), nullptr);
  EXPECT_EQ(*FindKey(v, "name"), "exact");
  ASSERT_NE(FindKey(v, "id"), nullptr);
  EXPECT_EQ(*FindKey(v, "id"), 1);
  EXPECT_EQ(FindKey(v, "missing"), nullptr);
  EXPECT_EQ(FindKey(Json::array(), "x"), nullptr);
}

TEST(JSONTest, OmitEmpty) {
  Json obj = Json::object();
  PutOmitEmpty(obj, "s", "");
  PutOmitEmpty(obj, "i", 0);
  PutOmitEmpty(obj, "b", false);
  PutOmitEmpty(obj, "a", Json::array());
  PutOmitEmpty(obj, "o", Json::object());
  PutOmitEmpty(obj, "f", 0.0);
  PutOmitEmpty(obj, "kept", "x");
  PutOmitEmpty(obj, "one", 1);
  EXPECT_EQ(EncodeJSON(obj), R"({"kept":"x","one":1})");
}

}  // namespace
}  // namespace lumbra::core
