#include "web/article_text.h"

#include <gtest/gtest.h>

#include <string>

#include "html/parse.h"

namespace lumbra::web {
namespace {

TEST(CleanArticleTest, MakesArticlesSafe) {
  struct Case {
    const char* name;
    const char* html;
    const char* want;
  };
  const Case kCases[] = {
      {"handler dropped, id prefixed", "<p id=a onclick='x()' ONMOUSEOVER=y name=n class=c>t</p>",
       "<p id=\"kov-a-a\" class=\"c\">t</p>"},
      {"in-page link follows the ids", "<a href='#a'>to a</a>", "<a href=\"#kov-a-a\">to a</a>"},
      {"outside link opens apart", "<a href='https://x/' target=_self>x</a>",
       "<a href=\"https://x/\" target=\"_blank\" rel=\"noopener noreferrer\">x</a>"},
      {"link without address opens apart", "<a>x</a>",
       "<a target=\"_blank\" rel=\"noopener noreferrer\">x</a>"},
      {"script address in capitals after blanks", "<a href=' JaVa\tScRiPt:x'>x</a>",
       "<a href=\"#\">x</a>"},
      {"script address split by a line break", "<img src='java\nscript:alert(1)'>",
       "<img src=\"#\">"},
      {"leading form feed and blanks", "<a href=' \f javascript:x'>x</a>", "<a href=\"#\">x</a>"},
      {"vbscript", "<iframe></iframe><q cite='vbscript:x'>q</q>", "<q cite=\"#\">q</q>"},
      {"inline raster picture kept", "<img src='data:image/png;base64,AA'>",
       "<img src=\"data:image/png;base64,AA\">"},
      {"inline svg picture refused", "<img src='data:image/svg+xml,<svg/>'>", "<img src=\"#\">"},
      {"data address off a picture refused", "<video poster='data:image/png;base64,AA'></video>",
       "<video poster=\"#\"></video>"},
      {"xlink address by its local name",
       "<svg><a xlink:href='javascript:x'><text>t</text></a></svg>",
       "<svg><a xlink:href=\"#\"><text>t</text></a></svg>"},
      {"active elements gone with their content",
       "<p>a</p><script>x</script><style>p{}</style><form><p>in form</p></form>"
       "<button>b</button><title>t</title><fencedframe>f</fencedframe><p>b</p>",
       "<p>a</p><p>b</p>"},
      {"svg animation gone", "<svg><animate attributeName=href to='javascript:x'/><g/></svg>",
       "<svg><g></g></svg>"},
      {"comments gone", "<p>a<!-- hidden -->b</p><!-- end -->", "<p>ab</p>"},
      {"risky attributes dropped",
       "<img src=a.png srcdoc=x ping=y download is=z integrity=i nonce=n>",
       "<img src=\"a.png\">"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(CleanArticle(c.html), c.want) << c.name;
  }
}

TEST(PageTextTest, LinesPerBlockWithoutScripts) {
  auto doc = html::Parse(
      "<head><title>T</title><style>x</style></head><body><p>a</p><p>b</p>"
      "<script>var s</script><noscript>ns</noscript><div>c<br>d</div>"
      "<span>e</span> <i>f</i><svg><text>g</text></svg></body>");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(PageText(doc->Root()), "a\n\nb\n\nc\n\nd\ne f");
}

TEST(HTMLTextTest, JoinsTextNodes) {
  EXPECT_EQ(HTMLText("<p>a<b>b</b></p><script>c</script>d"), "abcd");
}

TEST(ArticleBlocksTest, SpendsTheBudget) {
  struct Case {
    const char* name;
    const char* html;
    size_t budget;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"second block cut", "<p>12345678</p><p>abcdefgh</p>", 10, {"12345678", "ab…"}},
      {"budget spent", "<p>12345678</p><p>abcdefgh</p>", 8, {"12345678"}},
      {"inline text joins, br is a blank", "<div>a <b>b</b><br>c</div><style>x</style>",
       100, {"a b c"}},
      {"cut never splits a character", "<p>中文字</p>", 5, {"中…"}},
      {"nested blocks flush around", "<ul><li>one</li><li>two</li></ul>tail", 100,
       {"one", "two", "tail"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ArticleBlocks(c.html, c.budget), c.want) << c.name;
  }
}

}  // namespace
}  // namespace lumbra::web
