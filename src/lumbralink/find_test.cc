#include "lumbralink/find.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lumbralink/link.h"
#include "lumbralink/text.h"

namespace lumbra::lumbralink {
namespace {

Ref Item(std::string id, std::string version = "", double t = 0, int64_t page = 0) {
  return Ref{"item", std::move(id), std::move(version), t, page};
}

TEST(FindTest, FindsLinks) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<Ref> want;
  };
  const Case kCases[] = {
      {"none", "no links here, only https://example.com", {}},
      {"bare", "see lumbra://item/abc now", {Item("abc")}},
      {"whole text", "lumbra://item/abc", {Item("abc")}},
      {"upper-case scheme and host", "LUMBRA://FOLDER/F1", {{"folder", "F1", "", 0, 0}}},
      {"trailing slash", "lumbra://item/abc/", {Item("abc")}},
      {"leading slashes", "lumbra://item//abc", {Item("abc")}},
      {"version", "lumbra://item/abc/v1", {Item("abc", "v1")}},
      {"moment and page", "lumbra://item/abc?t=12.5&page=3", {Item("abc", "", 12.5, 3)}},
      {"page first", "lumbra://item/abc?page=3&t=2", {Item("abc", "", 2, 3)}},
      {"fragment ignored", "lumbra://item/abc?t=4#x", {Item("abc", "", 4)}},
      {"full stop and parenthesis", "(see lumbra://item/abc.)", {Item("abc")}},
      {"sentence punctuation", "Is it lumbra://item/abc?!", {Item("abc")}},
      {"colon", "lumbra://tag/t1: the tag", {{"tag", "t1", "", 0, 0}}},
      {"dot inside id kept", "lumbra://item/a.b.", {Item("a.b")}},
      {"comma", "lumbra://item/abc,more", {Item("abc")}},
      {"semicolon", "lumbra://item/abc;x", {Item("abc")}},
      {"quotes", "\"lumbra://item/abc\" 'lumbra://item/def'", {Item("abc"), Item("def")}},
      {"backquote", "`lumbra://item/abc`", {Item("abc")}},
      {"angle brackets", "<lumbra://item/abc>", {Item("abc")}},
      {"square brackets, no target", "[lumbra://item/abc]", {Item("abc")}},
      {"line ends", "lumbra://item/a\r\nlumbra://item/b\tlumbra://item/c",
       {Item("a"), Item("b"), Item("c")}},
      {"same link twice", "lumbra://item/abc and lumbra://item/abc",
       {Item("abc"), Item("abc")}},
      {"markdown", "A [photo](lumbra://item/abc) here", {Item("abc")}},
      {"markdown, escaped bracket in label", "[see \\] this](lumbra://item/abc)",
       {Item("abc")}},
      {"markdown, escaped backslash in label", "[a\\\\](lumbra://item/abc)", {Item("abc")}},
      {"markdown, angle target", "[x](<lumbra://item/abc>)", {Item("abc")}},
      {"markdown, spaced target", "[x](  lumbra://board/b1 )", {{"board", "b1", "", 0, 0}}},
      {"markdown, query", "[x](lumbra://item/abc?t=30)", {Item("abc", "", 30)}},
      {"markdown label with bare link to the web",
       "[lumbra://item/abc](https://example.com)", {}},
      {"markdown label with the same link", "[lumbra://item/abc](lumbra://item/abc)",
       {Item("abc")}},
      {"bracket without target", "[a] lumbra://item/abc", {Item("abc")}},
      {"open bracket inside label", "[a [b](lumbra://item/abc)", {Item("abc")}},
      {"escaped open bracket in label", "[a\\[b](lumbra://item/abc)", {Item("abc")}},
      {"brackets before a markdown link", "[[[ [x](lumbra://item/abc) ]]", {Item("abc")}},
      {"escaped newline ends the label", "[a\\\n](lumbra://board/x) lumbra://item/abc",
       {{"board", "x", "", 0, 0}, Item("abc")}},
      {"bracket, label on two lines", "[a\n](https://x) lumbra://item/abc",
       {Item("abc")}},
      {"bracket, no closing parenthesis", "[a](lumbra://item/abc", {Item("abc")}},
      {"empty text", "", {}},
      // A query on other kinds is ignored; bad values of t and page are unset.
      {"query on a board", "lumbra://board/b?t=5&page=2", {{"board", "b", "", 0, 0}}},
      {"t zero", "lumbra://item/a?t=0", {Item("a")}},
      {"t negative", "lumbra://item/a?t=-5", {Item("a")}},
      {"t ten million", "lumbra://item/a?t=10000000", {Item("a")}},
      {"t just below ten million", "lumbra://item/a?t=9999999.9", {Item("a", "", 9999999.9)}},
      {"t not a number", "lumbra://item/a?t=abc&page=2", {Item("a", "", 0, 2)}},
      {"t nan", "lumbra://item/a?t=nan", {Item("a")}},
      {"t inf", "lumbra://item/a?t=inf", {Item("a")}},
      {"page zero", "lumbra://item/a?page=0", {Item("a")}},
      {"page one million", "lumbra://item/a?page=1000000", {Item("a")}},
      {"page 999999", "lumbra://item/a?page=999999", {Item("a", "", 0, 999999)}},
      {"page fractional", "lumbra://item/a?page=1.5", {Item("a")}},
      {"page huge", "lumbra://item/a?page=99999999999999999999999", {Item("a")}},
  };
  for (const auto& c : kCases) {
    auto got = Find(c.text);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(FindTest, BadLinks) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  const std::string long_link = "lumbra://item/" + std::string(1011, 'a');
  const Case kCases[] = {
      {"too long", long_link, "the lumbra:// link is too long"},
      {"unknown kind", "lumbra://photo/abc",
       "\"lumbra://photo/abc\" does not name an item, board, folder, tag, smart folder or "
       "library"},
      {"no host", "lumbra:///item/abc",
       "\"lumbra:///item/abc\" does not name an item, board, folder, tag, smart folder "
       "or library"},
      {"bare scheme", "see lumbra:// here",
       "\"lumbra://\" does not name an item, board, folder, tag, smart folder or library"},
      {"board with a second part", "lumbra://board/b1/b2",
       "\"lumbra://board/b1/b2\": a board link is lumbra://board/<id>"},
      {"smart folder with a second part", "lumbra://smart/a/b",
       "\"lumbra://smart/a/b\": a smart folder link is lumbra://smart/<id>"},
      {"item with three parts", "lumbra://item/a/b/c",
       "\"lumbra://item/a/b/c\": an item link is lumbra://item/<id>"},
      {"empty middle part", "lumbra://item/a//b",
       "\"lumbra://item/a//b\": an item link is lumbra://item/<id>"},
      {"version with a space", "[x](lumbra://item/abc/v 1)",
       "\"lumbra://item/abc/v 1\": not a version id"},
      {"version of 129 characters", "lumbra://item/abc/" + std::string(129, 'v'),
       "\"lumbra://item/abc/" + std::string(129, 'v') + "\": not a version id"},
      // Markdown targets keep trailing dots; a bare link would drop them.
      {"version ..", "[x](lumbra://item/abc/..)",
       "\"lumbra://item/abc/..\": not a version id"},
      {"item without id", "lumbra://item", "\"lumbra://item\": not an item id"},
      {"item with slash only", "lumbra://item/", "\"lumbra://item/\": not an item id"},
      {"id of 129 characters", "lumbra://tag/" + std::string(129, 't'),
       "\"lumbra://tag/" + std::string(129, 't') + "\": not a tag id"},
      {"id .", "[x](lumbra://folder/.)", "\"lumbra://folder/.\": not a folder id"},
      {"bare id of dots only", "lumbra://folder/..", "\"lumbra://folder/\": not a folder id"},
      {"id with other characters", "lumbra://library/a*b",
       "\"lumbra://library/a*b\": not a library id"},
      {"percent escape decoded to a bad character", "lumbra://item/a%2Ab",
       "\"lumbra://item/a%2Ab\": not an item id"},
      {"broken percent escape", "lumbra://item/a%zz",
       "\"lumbra://item/a%zz\" is not a lumbra:// link"},
      {"markdown target with other scheme and lumbra text",
       "[x](https://lumbra://item/a)",
       "\"https://lumbra://item/a\" is not a lumbra:// link"},
      {"control character in markdown target", "[x](lumbra://item/a\x01)",
       "\"lumbra://item/a\\x01\" is not a lumbra:// link"},
      {"one bad link among good ones", "lumbra://item/a lumbra://nope/b lumbra://item/c",
       "\"lumbra://nope/b\" does not name an item, board, folder, tag, smart folder or "
       "library"},
  };
  for (const auto& c : kCases) {
    auto got = Find(c.text);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().Message(), c.want) << c.name;
    auto parsed = Parse(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.name;
    EXPECT_EQ(parsed.error().Message(), c.want) << c.name;
  }
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Texts that would take quadratic time if every "[" scanned to the line's or
// text's end anew.
TEST(FindTest, ManyUnclosedBrackets) {
  const std::string kTexts[] = {
      std::string(300000, '[') + " lumbra://item/abc",
      Repeat("[](", 100000) + " lumbra://item/abc",
      Repeat("[a\\", 100000) + "] lumbra://item/abc",
      Repeat("[x](y ", 100000) + "lumbra://item/abc",
  };
  for (const auto& text : kTexts) {
    auto got = Find(text);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, std::vector<Ref>{Item("abc")}) << text.substr(0, 12);
  }
}

// A plain reading of the rules, every "[" scanned anew, to hold Find to.
core::Result<std::vector<Ref>> SlowFind(std::string_view text) {
  std::vector<Ref> refs;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '[') {
      size_t j = i + 1;
      bool closed = false;
      while (j < text.size() && text[j] != '\n') {
        if (text[j] == ']') {
          closed = true;
          break;
        }
        if (text[j] == '\\') {
          if (j + 1 < text.size() && text[j + 1] == '\n') break;
          j += 2;
        } else {
          ++j;
        }
      }
      size_t close = std::string_view::npos;
      if (closed && j + 1 < text.size() && text[j + 1] == '(') close = text.find(')', j + 2);
      if (close != std::string_view::npos) {
        std::string_view target = TrimSpace(text.substr(j + 2, close - j - 2));
        if (FindFold(target, "lumbra://") != std::string_view::npos) {
          if (target.starts_with('<')) target.remove_prefix(1);
          if (target.ends_with('>')) target.remove_suffix(1);
          auto ref = CheckLink(target);
          if (!ref) return core::Fail(ref.error());
          refs.push_back(*ref);
        }
        i = close + 1;
        continue;
      }
    }
    if (FindFold(text.substr(i, 9), "lumbra://") == 0) {
      size_t end = text.find_first_of(" \t\r\n<>()[]\"'`,;", i);
      if (end == std::string_view::npos) end = text.size();
      std::string_view link = text.substr(i, end - i);
      while (link.find_last_of(".:!?") == link.size() - 1) link.remove_suffix(1);
      auto ref = CheckLink(link);
      if (!ref) return core::Fail(ref.error());
      refs.push_back(*ref);
      i += link.size();
      continue;
    }
    ++i;
  }
  return refs;
}

TEST(FindTest, AgreesWithAPlainReadingOnRandomTexts) {
  const std::string_view kPieces[] = {
      "[", "[", "]", "]", "(", ")", "\\", "\n", " ", "a", ".",
      "lumbra://item/x", "LUMBRA://tag/y", "<", ">",
  };
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    for (int k = length(rng); k > 0; --k) text += kPieces[piece(rng)];
    auto got = Find(text);
    auto want = SlowFind(text);
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (got) {
      ASSERT_EQ(*got, *want) << text;
    } else {
      ASSERT_EQ(got.error().Message(), want.error().Message()) << text;
    }
  }
}

TEST(FindTest, LinkOfLimitLengthPasses) {
  // 1024 bytes exactly is allowed; the id rule then refuses the long id, so
  // use a long query to reach the limit with a valid id.
  std::string link = "lumbra://item/abc?x=";
  link += std::string(1024 - link.size(), 'x');
  ASSERT_EQ(link.size(), 1024u);
  auto got = Parse(link);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, Item("abc"));
  EXPECT_FALSE(Parse(link + "x").has_value());
}

TEST(ParseTest, CountsLinks) {
  struct Case {
    std::string text;
    std::string error;  // empty when a Ref is expected
  };
  const Case kCases[] = {
      {"lumbra://item/abc", ""},
      {"text [label](lumbra://item/abc) text", ""},
      {"", "no lumbra:// link"},
      {"[lumbra://item/abc](https://example.com)", "no lumbra:// link"},
      {"lumbra://item/abc lumbra://item/abc", "2 lumbra:// links where one was expected"},
      {"lumbra://item/a lumbra://board/b lumbra://tag/c",
       "3 lumbra:// links where one was expected"},
  };
  for (const auto& c : kCases) {
    auto got = Parse(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Message();
      EXPECT_EQ(*got, Item("abc"));
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
}

TEST(ParseTest, UpperCaseHostGivesLowerCaseKind) {
  const Ref folder{"folder", "F_01", "", 0, 0};
  std::string url = folder.URL();
  auto back = Parse(url);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, folder);

  auto upper = Parse("lumbra://FOLDER/F_01");
  ASSERT_TRUE(upper.has_value());
  EXPECT_EQ(upper->Kind, "folder");
  EXPECT_EQ(upper->ID, "F_01");  // ids keep their case
}

TEST(HasTest, AnyCase) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case kCases[] = {
      {"lumbra://item/a", true}, {"x LuMbRa://", true},     {"lumbra:/", false},
      {"lumbra:", false},        {"", false},               {"lumbra//item", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(Has(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace lumbra::lumbralink
