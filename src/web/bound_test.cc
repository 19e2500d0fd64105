#include "web/bound.h"

#include <gtest/gtest.h>

#include <string>

#include "web/tokens.h"

namespace lumbra::web {
namespace {

size_t Count(std::string_view s, std::string_view what) {
  size_t n = 0;
  for (size_t i = s.find(what); i != std::string_view::npos; i = s.find(what, i + 1)) ++n;
  return n;
}

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(BoundHTMLTest, CutsBytesTokensAndDepth) {
  // 9 MiB whose 8-MiB mark falls inside a three-byte character.
  std::string big(kMaxHTMLBytes - 1, 'a');
  big += "中";
  big += std::string(1 << 20, 'b');
  Bounded b = BoundHTML(big);
  EXPECT_TRUE(b.cut);
  EXPECT_EQ(b.html.size(), kMaxHTMLBytes - 1);

  std::string brs = Repeat("<br>", 300'000);
  b = BoundHTML(brs);
  EXPECT_TRUE(b.cut);
  EXPECT_EQ(b.html.size(), 4 * kMaxHTMLTokens);

  std::string nested = Repeat("<div>", 50'000) + "x" + Repeat("</div>", 50'000);
  b = BoundHTML(nested);
  EXPECT_TRUE(b.cut);
  EXPECT_EQ(Count(b.html, "<div>"), kMaxOpenElements);
  EXPECT_EQ(b.html.size(), 5 * kMaxOpenElements);
}

TEST(BoundHTMLTest, LeavesOrdinaryPagesWhole) {
  struct Case {
    const char* name;
    std::string html;
  };
  const Case kCases[] = {
      {"closed elements in sequence", Repeat("<div><span>x</span></div>", 10'000)},
      {"paragraphs and list items left open", Repeat("<p>a<li>b<td>c", 5'000)},
      {"void and self-closed elements", Repeat("<img src=x><br/><svg/>", 5'000)},
      {"markup inside a script is text",
       "<script>" + Repeat("<div>", 5'000) + "</script>"},
      {"quoted > inside attributes", Repeat("<div title='a>b'></div>", 5'000)},
  };
  for (const Case& c : kCases) {
    Bounded b = BoundHTML(c.html);
    EXPECT_FALSE(b.cut) << c.name;
    EXPECT_EQ(b.html.size(), c.html.size()) << c.name;
  }
}

TEST(HeadOfTest, EndsBeforeTheBody) {
  struct Case {
    const char* name;
    std::string html;
    const char* want;
  };
  const Case kCases[] = {
      {"body start tag", "<head><title>t</title><BODY class=x>b", "<head><title>t</title>"},
      {"head end tag", "<meta a=1></head><p>", "<meta a=1>"},
      {"a body word inside a script", "<script>'<body>'</script><body>",
       "<script>'<body>'</script>"},
      {"no body", "<title>x</title>", "<title>x</title>"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(HeadOf(c.html), c.want) << c.name;
  }
  std::string long_head(kHeadBytes + 10, 'x');
  EXPECT_EQ(HeadOf(long_head).size(), kHeadBytes);
}

TEST(CutAtTagTest, EndsBeforeAHalfTag) {
  EXPECT_EQ(CutAtTag("<p>abc</p><p>def</p>", 12), "<p>abc</p>");
  EXPECT_EQ(CutAtTag("abc", 10), "abc");
  EXPECT_EQ(CutAtTag("<p>abc", 5), "<p>ab");  // the only "<" is the first byte
  std::string far = "<p>" + std::string(70'000, 'a');
  EXPECT_EQ(CutAtTag("x" + far, 70'000).size(), 70'000u);
  EXPECT_EQ(CutAtTag("x" + far, 65'000).size(), 1u);
  EXPECT_EQ(CutAtTag("中文", 4), "中");
}

TEST(TokenizerTest, ReadsTheKindsOfToken) {
  Tokenizer t("a<!DOCTYPE html><!-- c --><P id='>'>x</p><style>a</b></style>");
  std::string seen;
  Token tok;
  while (t.Next(tok)) {
    const char* kind[] = {"text", "start", "end", "comment", "doctype"};
    seen += std::string(kind[static_cast<int>(tok.type)]) + ":" + tok.name + " ";
  }
  EXPECT_EQ(seen,
            "text: doctype: comment: start:p text: end:p start:style text: "
            "end:style ");
}

}  // namespace
}  // namespace lumbra::web
