#include "vivarorer/settings/endpoints.h"

#include <gtest/gtest.h>

#include "vivarorer/settings/text.h"

namespace vivarorer::settings {
namespace {

using List = std::vector<std::string>;

TEST(EndpointsTest, Values) {
  const std::string official(kOfficialEndpoint);
  const std::string mirror(kMirrorEndpoint);
  struct Case {
    const char* value;
    List want;
  };
  const Case kCases[] = {
      {"", {official, mirror}},
      {" auto ", {official, mirror}},
      {"  mirror ", {mirror}},
      {"official", {official}},
      {"https://a.example/", {"https://a.example"}},
      {"https://a.example//\t https://b.example/x", {"https://a.example", "https://b.example/x"}},
      {"not-checked ///", {"not-checked"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Endpoints(c.value), c.want) << c.value;
  }
}

TEST(TextTest, UnicodeWhiteSpace) {
  EXPECT_EQ(TrimSpace("\u00a0 a b\u3000\n"), "a b");
  EXPECT_EQ(TrimSpace("\xff "), "\xff");
  EXPECT_EQ(Fields(" a\u2003b  c "), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(Fields(" \t ").empty());
}

}  // namespace
}  // namespace vivarorer::settings
