#include "lumbralink/ref.h"

#include <gtest/gtest.h>

#include <string>

#include "lumbralink/find.h"

namespace lumbra::lumbralink {
namespace {

TEST(RefTest, URL) {
  struct Case {
    Ref ref;
    std::string want;
  };
  const Case kCases[] = {
      {{"item", "01HX", "", 12.5, 3}, "lumbra://item/01HX?t=12.5&page=3"},
      {{"item", "01HX", "", 0, 0}, "lumbra://item/01HX"},
      {{"item", "01HX", "", 30, 0}, "lumbra://item/01HX?t=30"},
      {{"item", "01HX", "", 0.1, 0}, "lumbra://item/01HX?t=0.1"},
      {{"item", "01HX", "", 1234567.25, 0}, "lumbra://item/01HX?t=1234567.25"},
      {{"item", "01HX", "", 0, 7}, "lumbra://item/01HX?page=7"},
      {{"item", "01HX", "v2", 0, 0}, "lumbra://item/01HX/v2"},
      {{"item", "01HX", "v2", 1, 2}, "lumbra://item/01HX/v2?t=1&page=2"},
      // A negative moment or page is no moment or page.
      {{"item", "01HX", "", -5, -1}, "lumbra://item/01HX"},
      {{"board", "b-1", "", 0, 0}, "lumbra://board/b-1"},
      {{"smart", "s_1", "", 0, 0}, "lumbra://smart/s_1"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.ref.URL(), c.want);
}

TEST(RefTest, RoundTrip) {
  const Ref kRefs[] = {
      {"item", "01HXAB", "", 0, 0},
      {"item", "01HXAB", "ver.2", 0, 0},
      {"item", "a", "", 12.5, 3},
      {"item", "a", "b", 0.001, 999999},
      {"item", "a", "", 9999999.5, 1},
      {"board", "B_1", "", 0, 0},
      {"folder", "f.1-x", "", 0, 0},
      {"tag", std::string(128, 't'), "", 0, 0},
      {"smart", "s", "", 0, 0},
      {"library", "lib", "", 0, 0},
  };
  for (const Ref& ref : kRefs) {
    std::string url = ref.URL();
    auto parsed = Parse(url);
    ASSERT_TRUE(parsed.has_value()) << url << ": " << parsed.error().Message();
    EXPECT_EQ(*parsed, ref) << url;

    auto from_md = Parse(ref.Markdown("a label"));
    ASSERT_TRUE(from_md.has_value()) << from_md.error().Message();
    EXPECT_EQ(*from_md, ref) << url;
  }
}

TEST(RefTest, Markdown) {
  const Ref item{"item", "abc", "", 0, 0};
  struct Case {
    std::string label;
    std::string want;
  };
  const std::string long_label(200, 'x');
  const Case kCases[] = {
      {"Holiday", "[Holiday](lumbra://item/abc)"},
      {"  two\t\n words \u00a0 here ", "[two words here](lumbra://item/abc)"},
      {"", "[item](lumbra://item/abc)"},
      {" \n\t ", "[item](lumbra://item/abc)"},
      {"a [b] c\\d", "[a \\[b\\] c\\\\d](lumbra://item/abc)"},
      {long_label, "[" + std::string(120, 'x') + "…](lumbra://item/abc)"},
      {std::string(120, 'y'), "[" + std::string(120, 'y') + "](lumbra://item/abc)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(item.Markdown(c.label), c.want) << c.label;

  // The cut counts characters, not bytes: 200 two-byte characters keep 120.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "é";
  std::string want_label;
  for (int i = 0; i < 120; ++i) want_label += "é";
  EXPECT_EQ(item.Markdown(wide), "[" + want_label + "…](lumbra://item/abc)");

  // An empty label names the kind.
  EXPECT_EQ((Ref{"smart", "s1", "", 0, 0}).Markdown(""), "[smart](lumbra://smart/s1)");
}

}  // namespace
}  // namespace lumbra::lumbralink
