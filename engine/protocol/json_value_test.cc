#include "engine/protocol/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace lumbra::engine::protocol {
namespace {

JSONValue Parse(const char* text) { return JSONValue::FromJson(core::Json::parse(text)); }

TEST(SchemaTextTest, PutsRequiredPropertiesFirstAndSortsTheRest) {
  struct Case {
    JSONValue value;
    std::string want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case kCases[] = {
      {Parse(R"({"type":"object","required":["b","a"],"properties":{"c":{},"a":{},"b":{}},"additionalProperties":false})"),
       R"({"additionalProperties":false,"properties":{"b":{},"a":{},"c":{}},"required":["b","a"],"type":"object"})"},
      {JSONValue(2.0), "2.0"},
      {JSONValue(int64_t{2}), "2"},
      {JSONValue(0.25), "0.25"},
      {JSONValue(nan), "null"},
      {JSONValue(-std::numeric_limits<double>::infinity()), "null"},
      {JSONValue(int64_t{-7}), "-7"},
      {JSONValue("a/b \"q\"\n\u00e9"), "\"a/b \\\"q\\\"\\n\u00e9\""},
      {Parse(R"([3,{"z":1,"y":null},true])"), R"([3,{"y":null,"z":1},true])"},
      // "required" with a non-string element and a name not among properties.
      {Parse(R"({"properties":{"x":{},"y":{}},"required":[1,"y","q"]})"),
       R"({"properties":{"y":{},"x":{}},"required":[1,"y","q"]})"},
      // Orders apply to "properties" only, not to deeper objects.
      {Parse(R"({"required":["b"],"properties":{"a":{"d":1,"b":2},"b":{}}})"),
       R"({"properties":{"b":{},"a":{"b":2,"d":1}},"required":["b"]})"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.value.SchemaText(), c.want);
}

TEST(JSONValueTest, ReadsNumbersAsIntWhenTheyFitAndComparesByCase) {
  EXPECT_EQ(Parse("5").Kind(), JSONValue::Case::kInt);
  EXPECT_EQ(Parse("5.5").Kind(), JSONValue::Case::kDouble);
  EXPECT_EQ(Parse("18446744073709551615").Kind(), JSONValue::Case::kDouble);
  EXPECT_FALSE(JSONValue(int64_t{2}) == JSONValue(2.0));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(JSONValue(nan) == JSONValue(nan));
  EXPECT_TRUE(JSONValue() == JSONValue());
  EXPECT_TRUE(Parse(R"({"a":[1,"x"]})") == Parse(R"({"a":[1,"x"]})"));
  EXPECT_FALSE(JSONValue(nan).ToJson().has_value());
}

TEST(DoubleTextTest, WritesShortestFormWithAPoint) {
  EXPECT_EQ(DoubleText(5), "5.0");
  EXPECT_EQ(DoubleText(2.5), "2.5");
  EXPECT_EQ(DoubleText(0.1), "0.1");
  EXPECT_EQ(DoubleText(-3), "-3.0");
}

}  // namespace
}  // namespace lumbra::engine::protocol
