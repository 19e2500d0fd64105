#include "web/article.h"

#include <gtest/gtest.h>

#include <string>

#include "html/parse.h"
#include "html/render.h"

namespace lumbra::web {
namespace {

std::string Paragraph(int i) {
  return "Paragraph " + std::to_string(i) +
         " tells the story, with commas, clauses and detail, of how the river "
         "rose over the town in the spring and what the people did next.";
}

// A news page: a menu of 40 links, a sidebar, six paragraphs of article and
// a comment section with text of its own.
std::string NewsPage() {
  std::string page =
      "<html><head><title>River rises – Town News</title>"
      "<meta property='og:site_name' content='Town News'>"
      "<meta name='author' content='Ann Writer'></head><body>"
      "<div class='site-header'><ul class='menu'>";
  for (int i = 0; i < 40; ++i) {
    page += "<li><a href='/s" + std::to_string(i) + "'>Section number " +
            std::to_string(i) + "</a></li>";
  }
  page += "</ul></div><div class='layout'><div class='sidebar'><h3>Popular</h3><p>"
          "Sidebar words about other things, with commas, lists, and more links to "
          "follow elsewhere on the site.</p><a href='/x'>More</a></div>"
          "<div class='story-body'><h1>River rises</h1>";
  for (int i = 1; i <= 6; ++i) page += "<p>" + Paragraph(i) + "</p>";
  page += "</div><div id='comments'><h3>Comments</h3>";
  for (int i = 0; i < 3; ++i) {
    page += "<div class='comment'><p>Reader comment number " + std::to_string(i) +
            ", which says, at some length, that the flood was foretold.</p></div>";
  }
  page += "</div></div><footer>Copyright, the town, all rights kept.</footer></body></html>";
  return page;
}

TEST(ReadArticleTest, KeepsTheParagraphsOnly) {
  auto doc = html::Parse(NewsPage());
  ASSERT_TRUE(doc.has_value());
  const std::string before = html::Render(doc->Root());
  auto article = ReadArticle(doc->Root(), "https://news.example/river");
  ASSERT_TRUE(article.has_value());
  std::string want;
  for (int i = 1; i <= 6; ++i) want += (i > 1 ? "\n\n" : "") + Paragraph(i);
  EXPECT_EQ(article->Text, want);
  for (const char* absent : {"Section number", "Sidebar", "Reader comment", "Copyright"}) {
    EXPECT_EQ(article->Content.find(absent), std::string::npos) << absent;
  }
  EXPECT_EQ(article->Title, "River rises – Town News");
  EXPECT_EQ(article->Byline, "Ann Writer");
  EXPECT_EQ(article->Excerpt, Paragraph(1));
  EXPECT_TRUE(article->Content.starts_with("<div class=\"page\">"));
  EXPECT_EQ(html::Render(doc->Root()), before);  // the page tree is untouched
}

TEST(ReadArticleTest, RefusesShortTextAndHugePages) {
  struct Case {
    const char* name;
    std::string html;
    bool ok;
  };
  const std::string p79(79, 'x');
  // html, head, body and p, then empty elements up to the limit and one past.
  auto page_of = [](int elements) {
    std::string page = "<body><p>" + Paragraph(1) + "</p>";
    for (int i = 4; i < elements; ++i) page += "<i></i>";
    return page;
  };
  const Case kCases[] = {
      {"79 characters", "<body><article><p>" + p79 + "</p></article></body>", false},
      {"80 characters", "<body><article><p>" + p79 + "y</p></article></body>", true},
      {"no text", "<body><div></div></body>", false},
      {"60,000 elements", page_of(60'000), true},
      {"60,001 elements", page_of(60'001), false},
  };
  for (const Case& c : kCases) {
    auto doc = html::Parse(c.html);
    ASSERT_TRUE(doc.has_value()) << c.name;
    EXPECT_EQ(ReadArticle(doc->Root(), "").has_value(), c.ok) << c.name;
  }
}

TEST(ReadArticleTest, ShortArticlesRetryWithFewerCleanups) {
  // The only text sits in a block whose class reads like furniture: the
  // first attempt strips it, a later one keeps it.
  std::string page = "<body><div class='comment-like related'>";
  for (int i = 1; i <= 3; ++i) page += "<p>" + Paragraph(i) + "</p>";
  page += "</div></body>";
  auto doc = html::Parse(page);
  ASSERT_TRUE(doc.has_value());
  auto article = ReadArticle(doc->Root(), "");
  ASSERT_TRUE(article.has_value());
  EXPECT_NE(article->Text.find(Paragraph(3)), std::string::npos);
}

TEST(ReadArticleTest, LeavesOutWhatSitsInsideTheArticleButIsNotText) {
  struct Case {
    const char* name;
    std::string inside;  // placed between the article's paragraphs
    const char* absent;
  };
  const Case kCases[] = {
      {"hidden block", "<div style='display: none'>Hidden words here and there.</div>",
       "Hidden words"},
      {"navigation by role", "<div role=navigation><p>Go elsewhere, to the next story "
                             "or the one before it, as you like.</p></div>",
       "Go elsewhere"},
      {"list of share links",
       "<ul><li><a href='/s1'>Share this story on one site</a></li><li><a href='/s2'>"
       "Share this story on another site</a></li></ul>",
       "Share this story"},
      {"form", "<form><p>Sign up for the letter, with your address, today.</p></form>",
       "Sign up"},
  };
  for (const Case& c : kCases) {
    std::string page = "<body><article>";
    for (int i = 1; i <= 4; ++i) {
      page += "<p>" + Paragraph(i) + "</p>";
      if (i == 2) page += c.inside;
    }
    page += "</article></body>";
    auto doc = html::Parse(page);
    ASSERT_TRUE(doc.has_value()) << c.name;
    auto article = ReadArticle(doc->Root(), "");
    ASSERT_TRUE(article.has_value()) << c.name;
    EXPECT_EQ(article->Text.find(c.absent), std::string::npos) << c.name;
    EXPECT_NE(article->Text.find(Paragraph(4)), std::string::npos) << c.name;
  }
}

TEST(ReadArticleTest, APageBuiltInsideAFormStillHasItsArticle) {
  std::string page = "<body><form action=/post><div class=main>";
  for (int i = 1; i <= 4; ++i) page += "<p>" + Paragraph(i) + "</p>";
  page += "</div></form></body>";
  auto doc = html::Parse(page);
  ASSERT_TRUE(doc.has_value());
  auto article = ReadArticle(doc->Root(), "");
  ASSERT_TRUE(article.has_value());
  EXPECT_NE(article->Text.find(Paragraph(4)), std::string::npos);
}

TEST(ReadArticleTest, BylineFromMarkupWhenTheHeadHasNone) {
  std::string page = "<body><article><span class='byline'> By  Bo   Reporter </span>";
  for (int i = 1; i <= 2; ++i) page += "<p>" + Paragraph(i) + "</p>";
  page += "</article></body>";
  auto doc = html::Parse(page);
  ASSERT_TRUE(doc.has_value());
  auto article = ReadArticle(doc->Root(), "");
  ASSERT_TRUE(article.has_value());
  EXPECT_EQ(article->Byline, "By Bo Reporter");
}

}  // namespace
}  // namespace lumbra::web
