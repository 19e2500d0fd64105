#include "lumbralink/url.h"

#include <gtest/gtest.h>

namespace lumbra::lumbralink {
namespace {

TEST(URLTest, SplitURL) {
  struct Case {
    std::string_view text;
    bool ok;
    std::string scheme, host, path, query;
  };
  const Case kCases[] = {
      {"lumbra://item/abc", true, "lumbra", "item", "/abc", ""},
      {"LUMBRA://Item/abc/?t=1#frag", true, "LUMBRA", "Item", "/abc/", "t=1"},
      {"lumbra://item", true, "lumbra", "item", "", ""},
      {"lumbra:item/abc", true, "lumbra", "", "item/abc", ""},
      {"lumbra://item/a%41c", true, "lumbra", "item", "/aAc", ""},
      {"lumbra://item/a b", true, "lumbra", "item", "/a b", ""},
      {"https://example.com/x?y", true, "https", "example.com", "/x", "y"},
      {"//item/abc", false, "", "", "", ""},
      {"item/abc", false, "", "", "", ""},
      {"1lumbra://item/abc", false, "", "", "", ""},
      {":item", false, "", "", "", ""},
      {"lumbra://it em/abc", false, "", "", "", ""},
      {"lumbra://item/a%zzc", false, "", "", "", ""},
      {"lumbra://item/a%4", false, "", "", "", ""},
      {"lumbra://item/a\tb", false, "", "", "", ""},
      {"lumbra://item/a\x7f", false, "", "", "", ""},
  };
  for (const auto& c : kCases) {
    auto got = SplitURL(c.text);
    ASSERT_EQ(got.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(got->scheme, c.scheme) << c.text;
    EXPECT_EQ(got->host, c.host) << c.text;
    EXPECT_EQ(got->path, c.path) << c.text;
    EXPECT_EQ(got->query, c.query) << c.text;
  }
}

TEST(URLTest, QueryValue) {
  struct Case {
    std::string_view query, key;
    std::optional<std::string> want;
  };
  const Case kCases[] = {
      {"t=1&page=2", "page", "2"},
      {"t=1&t=2", "t", "1"},
      {"page", "page", ""},
      {"x=1", "t", std::nullopt},
      {"t=a+b%21", "t", "a b!"},
      {"t=%zz&t=3", "t", "3"},
      {"t=1;x&t=4", "t", "4"},
      {"", "t", std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(QueryValue(c.query, c.key), c.want) << c.query << " " << c.key;
  }
}

}  // namespace
}  // namespace lumbra::lumbralink
