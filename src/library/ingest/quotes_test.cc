#include "library/ingest/quotes.h"
#include "library/ingest/quotes_internal.h"

#include <gtest/gtest.h>

#include "core/utf8.h"

namespace lumbra::library {
namespace {

TEST(QuoteTextTest, TidiesAndCuts) {
  EXPECT_EQ(CleanQuoteText("  a \t  b \r\n\r\n\r\n c \n\n"), "a b\n\nc");
  std::string long_text(20'010, 'x');
  std::string cut = CleanQuoteText(long_text);
  EXPECT_EQ(core::RuneCount(cut), 20'001u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "…");
  EXPECT_EQ(QuoteName("  First line here \nsecond"), "First line here");
  std::string name = QuoteName(std::string(70, 'y'));
  EXPECT_EQ(name, std::string(60, 'y') + "…");
  EXPECT_EQ(QuoteName(""), "");
}

TEST(QuoteSourceLineTest, LinksBackToThePage) {
  struct Case {
    std::string what, title, address, site, want;
  };
  const Case kCases[] = {
      {"brackets and parentheses", "Docs [beta]", "https://example.com/a_(b)",
       "", "[Docs \\[beta\\]](https://example.com/a_%28b%29)"},
      {"site shown", "  A   page ", " http://example.com/x ", "Example  Site",
       "[A page](http://example.com/x) · Example Site"},
      {"site equal to the title", "Example", "https://example.com/", "EXAMPLE",
       "[Example](https://example.com/)"},
      {"no title: the host", "", "https://example.com:8080/p", "",
       "[example.com:8080](https://example.com:8080/p)"},
      {"spaces and angles", "T", "https://example.com/a b<c>", "",
       "[T](https://example.com/a%20b%3Cc%3E)"},
      {"backslash in the title", "a\\b", "https://e.org", "",
       "[a\\\\b](https://e.org)"},
      {"site equal to the title beyond ASCII", "école Ñandú",
       "https://e.org", "ÉCOLE ÑANDÚ", "[école Ñandú](https://e.org)"},
      {"upper-case scheme", "T", "HTTPS://Example.com/x", "",
       "[T](https://Example.com/x)"},
      {"a line break in the address", "T", "https://e.org/a\n> x", "", ""},
      {"ftp", "T", "ftp://example.com/x", "", ""},
      {"no host", "T", "https:///x", "", ""},
      {"not a link", "T", "nothing here", "", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(quoteSourceLine("", c.title, c.address, c.site), c.want)
        << c.what;
  }
}

TEST(QuoteMarkdownTest, QuotesEachLineAndReadsBack) {
  std::string md = QuoteMarkdown("First paragraph.\n\n\nSecond   one.", "Page",
                                 "https://example.com/p", "");
  EXPECT_EQ(md,
            "> First paragraph.\n"
            ">\n"
            "> Second one.\n"
            "\n"
            "— [Page](https://example.com/p)\n");
  EXPECT_EQ(QuoteBody(md), "First paragraph.\n\nSecond one.");
  EXPECT_EQ(QuoteMarkdown("only", "T", "ftp://x", ""), "> only\n");

  struct Case {
    std::string md, want;
  };
  const Case kCases[] = {
      {"\r\n\r\n> a\r\n>b\r\n> \r\nafter", "a\nb"},
      {"text first\n> a", ""},
      {"", ""},
      {">   spaced", "spaced"},
  };
  for (const Case& c : kCases) EXPECT_EQ(QuoteBody(c.md), c.want) << c.md;
}

TEST(QuoteMarkdownTest, BytesExactly) {
  struct Case {
    std::string what, text, title, address, site, want;
  };
  const Case kCases[] = {
      {"site after the link", "One line", "Title", "https://e.org/a", "Site",
       "> One line\n\n— [Title](https://e.org/a) · Site\n"},
      {"lone carriage returns end lines", "a\rb\r\rc", "", "ftp://e.org", "",
       "> a\n> b\n>\n> c\n"},
      {"quote marks inside the passage stay quoted", "> nested\n— [x](y)",
       "", "", "", "> > nested\n> — [x](y)\n"},
      {"the host as the label", "x", " \t ", "http://e.org", "",
       "> x\n\n— [e.org](http://e.org)\n"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(QuoteMarkdown(c.text, c.title, c.address, c.site), c.want)
        << c.what;
  }
}

TEST(QuoteMarkdownTest, OddPassagesReadBack) {
  const std::string kPassages[] = {
      "plain",
      "  lead\n\n\n\ntrail  \n",
      "> already quoted\n>> twice",
      std::string(25'000, 'w'),
      "caf\xc3\xa9 " + std::string(30'000, 'x'),
  };
  for (const std::string& p : kPassages) {
    std::string md = QuoteMarkdown(p, "T", "https://e.org", "");
    EXPECT_EQ(QuoteBody(md), CleanQuoteText(p)) << p.substr(0, 40);
  }
  // A long passage of multi-byte characters is cut between characters.
  std::string accents;
  for (int i = 0; i < 20'005; ++i) accents += "\xc3\xa9";
  std::string cut = CleanQuoteText(accents);
  EXPECT_EQ(core::RuneCount(cut), 20'001u);
  EXPECT_TRUE(core::ValidUTF8(cut));
  EXPECT_EQ(core::RuneCount(QuoteName(accents)), 61u);
  // Invalid UTF-8 neither stops nor grows the text past its limits.
  std::string invalid = "a\xff\xfe b\n" + std::string(30'000, '\x80');
  EXPECT_EQ(QuoteName(invalid), "a\xff\xfe b");
  EXPECT_LE(core::RuneCount(CleanQuoteText(invalid)), 20'001u);
}

}  // namespace
}  // namespace lumbra::library
