#include "web/meta.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "core/timeutil.h"
#include "html/parse.h"
#include "web/text.h"
#include "web/times.h"

namespace lumbra::web {
namespace {

Meta Read(const std::string& html, std::string_view page = "https://www.acme.com/p/1") {
  auto doc = html::Parse(html);
  EXPECT_TRUE(doc.has_value());
  return ParseMeta(doc->Root(), page);
}

std::string MetaTag(std::string_view name, std::string_view content) {
  return "<meta property=\"" + std::string(name) + "\" content=\"" +
         std::string(content) + "\">";
}

TEST(ParseMetaTest, ChoosesTheTitle) {
  struct Case {
    const char* name;
    std::string head;
    const char* want;
  };
  const std::string site = MetaTag("og:site_name", "Acme");
  const Case kCases[] = {
      {"twitter title over a site-name og:title",
       site + MetaTag("og:title", "Acme") + MetaTag("twitter:title", "Acme launches a rocket"),
       "Acme launches a rocket"},
      {"a longer document title over a site-name og:title",
       site + MetaTag("og:title", "Acme") + "<title>Acme launches a rocket – Acme</title>",
       "Acme launches a rocket – Acme"},
      {"a document title that is a site name never wins",
       site + MetaTag("og:title", "ACME!") + "<title>acme.com</title>", "ACME!"},
      {"punctuation only counts as a site name",
       MetaTag("og:title", "– · –") + "<title>Real title</title>", "Real title"},
      {"the host's registrable name is a site name",
       MetaTag("og:title", "Acme") + "<title>A long story</title>", "A long story"},
      {"an svg title is not the document title",
       "</head><body><svg><title>icon</title></svg><title>Page</title>", "Page"},
      {"JSON-LD headline when nothing else",
       "<script type='application/ld+json'>{\"headline\":\"  Big \\n news \"}</script>",
       "Big news"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Read("<html><head>" + c.head + "</head></html>").Title, c.want) << c.name;
  }
}

TEST(ParseMetaTest, ResolvesAddressesAgainstTheBase) {
  Meta m = Read(
      "<head><base href='/docs/'><link rel=canonical href='a.html'>"
      "<meta property='og:image' content='javascript:alert(1)'>"
      "<meta name='twitter:image' content='https://x/t.png'>"
      "<meta property='og:video' content='v.mp4'></head>",
      "https://h.example/p?q=1");
  EXPECT_EQ(m.Canonical, "https://h.example/docs/a.html");
  EXPECT_EQ(m.Image, "");  // the first image named is unusable: no other tried
  EXPECT_EQ(m.Video, "https://h.example/docs/v.mp4");
  EXPECT_EQ(m.Icon, "https://h.example/favicon.ico");

  m = Read("<head><meta property='og:image' content='mailto:a@b'>"
           "<script type='application/ld+json'>{\"image\":[\"/i.png\"]}</script></head>",
           "https://h.example/");
  EXPECT_EQ(m.Image, "https://h.example/i.png");
  EXPECT_EQ(Read("<link rel=canonical href=a.html>", "").Canonical, "");
}

TEST(ParseMetaTest, PicksTheIcon) {
  struct Case {
    const char* name;
    std::string links;
    const char* want;
  };
  const Case kCases[] = {
      {"no link", "", "https://h/favicon.ico"},
      {"largest listed size", "<link rel=icon sizes='16x16 32x32' href=/a>", "https://h/a"},
      {"32, 180 and 512 give 180",
       "<link rel=icon href=/s32><link rel=apple-touch-icon href=/s180>"
       "<link rel=icon sizes=512x512 href=/s512>",
       "https://h/s180"},
      {"only 512 and 1024 give 512",
       "<link rel=icon sizes=1024x1024 href=/b><link rel=icon sizes=any href=/a>",
       "https://h/a"},
      {"embedded data icon gives none", "<link rel=icon href='data:image/png;base64,AA'>", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Read("<head>" + c.links + "</head>", "https://h/p").Icon, c.want) << c.name;
  }
  EXPECT_EQ(IconSize("any", "icon"), 512);
  EXPECT_EQ(IconSize("", "apple-touch-icon-precomposed"), 180);
  EXPECT_EQ(IconSize("64X64 big", "icon"), 64);
}

TEST(ParseMetaTest, ReadsTagsAndJSONLD) {
  Meta m = Read(
      "<html lang=zh-CN><head>"
      "<meta name=keywords content='a, b，c;d'>"
      "<meta name=description content=''><meta name=description content='Second'>"
      "<meta property='article:published_time' content='2024-05-06T07:08:09.5+02:00'>"
      "<script type='application/ld+json'>[{\"@graph\":[{\"@type\":\"WebSite\"},"
      "{\"@type\":\"Article\",\"author\":[{\"name\":\"Ann\"},{\"name\":\" Bo \"},\"\"],"
      "\"datePublished\":\"2020-01-01\"}]}]</script></head></html>");
  EXPECT_EQ(m.Lang, "zh-CN");
  EXPECT_EQ(m.Keywords, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(m.Description, "Second");  // an empty tag does not block a later one
  EXPECT_EQ(m.Author, "Ann, Bo");
  EXPECT_EQ(core::FormatRFC3339(m.Published, true), "2024-05-06T05:08:09.5Z");

  // An address given as author is dropped, and it kept JSON-LD from filling in.
  EXPECT_EQ(Read("<meta name=author content='https://example.com/me'>"
                 "<script type='application/ld+json'>{\"author\":\"Cy\"}</script>")
                .Author,
            "");

  std::string many;
  for (int i = 1; i <= 21; ++i) many += "k" + std::to_string(i) + ",";
  EXPECT_EQ(SplitKeywords(many).size(), 20u);
  EXPECT_EQ(SplitKeywords(many).back(), "k20");
}

TEST(ParseMetaTest, JSONLDTimesFallBackPerObject) {
  auto published = [](const std::string& ld) {
    return core::FormatRFC3339(
        Read("<script type='application/ld+json'>" + ld + "</script>").Published, true);
  };
  EXPECT_EQ(published(R"({"datePublished":5,"uploadDate":"2021-02-03"})"),
            "2021-02-03T00:00:00Z");
  EXPECT_EQ(published(R"([{"datePublished":"soon","uploadDate":"2021-02-03"},
                          {"datePublished":"2022-03-04"}])"),
            "2022-03-04T00:00:00Z");
  // Nesting past the reader's depth bound is skipped, not a crash.
  EXPECT_EQ(published(std::string(100'000, '[') + "1"), "1970-01-01T00:00:00Z");
}

TEST(PutMetaTest, KeysInOrderEmptyOnesLeftOut) {
  Meta m;
  m.Title = "T";
  m.Lang = "en";
  m.Keywords = {"a"};
  m.Published = ParseTime("2024-05-06T07:08:09.25Z");
  m.Price = Price{"9.99", "EUR", true};
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  PutMeta(m, out);
  EXPECT_EQ(out.dump(),
            R"({"title":"T","published":"2024-05-06T07:08:09.25Z","lang":"en",)"
            R"("keywords":["a"],"price":{"amount":"9.99","currency":"EUR","edited":true}})");
}

TEST(ParseTimeTest, ReadsTheTenLayouts) {
  struct Case {
    const char* text;
    const char* want;  // UTC; "" for no time
  };
  const Case kCases[] = {
      {"2024-05-06T07:08:09.123Z", "2024-05-06T07:08:09.123Z"},
      {"2024-05-06T07:08:09+08:00", "2024-05-05T23:08:09Z"},
      {"2024-05-06T07:08:09-0130", "2024-05-06T08:38:09Z"},
      {"2024-05-06T07:08:09", "2024-05-06T07:08:09Z"},
      {" 2024-05-06 07:08:09 ", "2024-05-06T07:08:09Z"},
      {"2024-05-06T07:08Z", "2024-05-06T07:08:00Z"},
      {"2024-05-06", "2024-05-06T00:00:00Z"},
      {"2024/05/06", "2024-05-06T00:00:00Z"},
      {"Mon, 06 May 2024 07:08:09 +0200", "2024-05-06T05:08:09Z"},
      {"Mon, 06 May 2024 07:08:09 GMT", "2024-05-06T07:08:09Z"},
      {"2024-02-30", ""},
      {"2024-05-06T07:08", ""},
      {"May 6, 2024", ""},
      {"", ""},
  };
  for (const Case& c : kCases) {
    core::Time t = ParseTime(c.text);
    EXPECT_EQ(t == core::Time{} ? "" : core::FormatRFC3339(t, true), c.want) << c.text;
  }
}

TEST(TextTest, KeysAndCleaning) {
  EXPECT_EQ(TitleKey("Hello, World! 2024"), "helloworld2024");
  EXPECT_EQ(TitleKey("新闻·Ünïcode"), "新闻ünïcode");
  EXPECT_EQ(TitleKey("—!?"), "");
  EXPECT_EQ(Clean(" a\t\n b\u3000c "), "a b c");
  EXPECT_EQ(Resolve("https://a/b/c", " ../d "), "https://a/d");
  EXPECT_EQ(Resolve("", "/rel"), "");
  EXPECT_EQ(Resolve("https://a/", "ftp://x/"), "");
}

}  // namespace
}  // namespace lumbra::web
