#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "library/derived/texts.h"
#include "library/derived/texts_internal.h"

namespace lumbra::library {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// An OCR segments list of one line per page given, each line its text.
std::vector<OCRLine> onPages(const std::map<int64_t, std::string>& pages) {
  std::vector<OCRLine> out;
  for (const auto& [page, text] : pages) out.push_back({text, {}, page, 0});
  return out;
}

TEST(MergePDFTextTest, RecognisedPageReplacesAThinLayer) {
  // Page 1's text layer holds d characters, OCR found r on it.
  struct Case {
    int d, r;
    bool ocr;
  };
  const Case kCases[] = {
      {10, 15, true},   // a layer under 20 characters loses to more OCR
      {30, 50, false},  // 50 < 2 * 30: the layer stays
      {30, 60, true},   // twice the layer: OCR wins
      {0, 5, true},     // no layer at all
      {19, 19, false},  // OCR must hold more
      {25, 10, false},
  };
  for (const auto& c : kCases) {
    const std::string layer = repeat("l", c.d);
    const std::string ocr = repeat("字", c.r);  // counted in characters
    PDFText got = MergePDFText(layer, "[[1,0]]", onPages({{1, ocr}}));
    SCOPED_TRACE(std::to_string(c.d) + "/" + std::to_string(c.r));
    if (c.ocr) {
      EXPECT_EQ(got.Content, ocr);
      EXPECT_EQ(got.Recognised, std::vector<int64_t>{1});
      EXPECT_EQ(got.Pages, (std::vector<PageStart>{{1, 0}}));
    } else {
      EXPECT_EQ(got.Content, layer);
      EXPECT_TRUE(got.Recognised.empty());
    }
  }
}

TEST(MergePDFTextTest, PagesAreJoinedInOrderWithCodePointOffsets) {
  // Three layer pages; page 2 is a scan (blank layer), page 4 exists only
  // in OCR. Offsets count code points: "é" is two bytes but one character.
  // Page 1 is "page one é text" (15 characters), page 2 "second", page 3
  // "page three".
  const std::string layer = "page one é text  \n  second\n\npage three";
  const std::string segments = "[[1,0],[2,17],[3,28]]";
  std::vector<OCRLine> lines = {
      {"scanned words here", {}, 2, 0},
      {"more of it", {}, 2, 19},
      {"a fourth page found only by recognition", {}, 4, 0},
      {"a line of a picture", {}, 0, 0},  // no page: left out
  };
  PDFText got = MergePDFText(layer, segments, lines);
  EXPECT_EQ(got.Content,
            "page one é text\n\nscanned words here\nmore of it\n\npage "
            "three\n\na fourth page found only by recognition");
  EXPECT_EQ(got.Pages,
            (std::vector<PageStart>{{1, 0}, {2, 17}, {3, 48}, {4, 60}}));
  EXPECT_EQ(got.Recognised, (std::vector<int64_t>{2, 4}));
}

TEST(MergePDFTextTest, LinesWithoutPagesChangeNothing) {
  const std::string layer = "tiny";
  PDFText got = MergePDFText(
      layer, "[[1,0]]", {{"a very much longer recognised line", {}, 0, 0}});
  EXPECT_EQ(got, (PDFText{layer, {{1, 0}}, {}}));
  EXPECT_EQ(MergePDFText(layer, "", {}), (PDFText{layer, {}, {}}));
}

TEST(TextPagesTest, PairsOrFirstLinesOfPages) {
  struct Case {
    std::string name;
    std::string segments;
    std::vector<PageStart> want;
  };
  const Case kCases[] = {
      {"pairs", "[[1, 0], [2, 1534]]", {{1, 0}, {2, 1534}}},
      {"no pairs", "[]", {}},
      {"ocr lines",
       R"([{"t":"a","p":1,"o":0},{"t":"b","p":1,"o":2},{"t":"c","p":2,"o":4},)"
       R"({"t":"d","p":0,"o":6},{"t":"e","p":2,"o":8}])",
       {{1, 0}, {2, 4}}},
      {"neither", R"({"a": 1})", {}},
      {"not json", "[[1,", {}},
      {"a pair of text", R"([["1","0"]])", {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TextPages(c.segments), c.want) << c.name;
  }
}

TEST(OCRLinesTest, DecodesLinesOrNothing) {
  auto lines =
      OCRLines(R"([{"t":"Hi","b":[1,2,3,4.5],"p":3,"o":7},{"t":"x"}])");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (OCRLine{"Hi", {1, 2, 3, 4.5}, 3, 7}));
  EXPECT_EQ(lines[1], (OCRLine{"x", {}, 0, 0}));
  for (const char* bad : {"", "{}", "[1]", R"([{"t":5}])", R"([{"p":1.5}])",
                          R"([{"b":[1,2,3,4,5]}])", "[{]"}) {
    EXPECT_TRUE(OCRLines(bad).empty()) << bad;
  }
}

TEST(SplitPagesTest, OffsetsAreClampedAndLaterStartsWin) {
  using Pages = std::map<int64_t, std::string>;
  struct Case {
    std::string name;
    std::string content;
    std::vector<PageStart> pages;
    Pages want;
  };
  const Case kCases[] = {
      {"blank", " \n ", {{1, 0}}, {}},
      {"no page list", "  all of it \n", {}, {{1, "all of it"}}},
      {"past the end",
       "abcdef",
       {{1, 0}, {2, 4}, {3, 99}},
       {{1, "abcd"}, {2, "ef"}}},
      {"negative start", "abcdef", {{1, -5}, {2, 3}}, {{1, "abc"}, {2, "def"}}},
      {"repeated page",
       "abcdef",
       {{1, 0}, {2, 2}, {1, 4}},
       {{1, "ef"}, {2, "cd"}}},
      {"out of order", "abcdef", {{1, 4}, {2, 2}}, {{2, "cdef"}}},
      {"not a number",
       "abcdef",
       {{1, std::nan("")}, {2, 3}},
       {{1, "abc"}, {2, "def"}}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(splitPages(c.content, c.pages), c.want) << c.name;
  }
}

search::Term word(const std::string& text) { return {text, false, {}}; }

search::Term grams(const std::string& text, std::vector<std::string> parts) {
  search::Term t{text, true, {}};
  for (auto& p : parts) t.Grams.push_back({p, 1.0 / parts.size()});
  return t;
}

TEST(BestLineTest, FirstLineHoldingMostTerms) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<search::Term> terms;
    std::optional<LineHit> want;
  };
  const Case kCases[] = {
      {"empty text", "", {word("a")}, std::nullopt},
      {"no terms", "abc", {}, std::nullopt},
      {"nothing held", "one\ntwo", {word("three")}, std::nullopt},
      {"one term", "alpha\nbeta\ngamma", {word("beta")}, LineHit{1, 6, "beta"}},
      // Both lines hold one term each: the first wins.
      {"tie",
       "red car\nblue car\nred blue",
       {word("red"), word("blue")},
       LineHit{2, 17, "red blue"}},
      {"tie without a full line",
       "x red\nblue y",
       {word("red"), word("blue")},
       LineHit{0, 0, "x red"}},
      // The line is found in the normalised text, the offset in the given.
      {"normalised",
       "ＡＢＣ\nＣａｔ here\r\nx",
       {word("cat")},
       LineHit{1, 10, "Ｃａｔ here"}},
      // A term of two grams is sought by its first gram and held when every
      // gram is.
      {"grams",
       "小猫\n小猫咪在睡觉",
       {grams("小猫咪", {"小猫", "猫咪"})},
       LineHit{1, 7, "小猫咪在睡觉"}},
  };
  for (const auto& c : kCases) {
    auto got = bestLine(c.text, c.terms);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->Index, c.want->Index) << c.name;
    EXPECT_EQ(got->Offset, c.want->Offset) << c.name;
    EXPECT_EQ(got->Line, c.want->Line) << c.name;
  }
}

TEST(NthElementTest, FindsArraysAndObjectsOnly) {
  struct Case {
    std::string json;
    size_t n;
    std::optional<std::string> want;
  };
  const Case kCases[] = {
      {"[[1,2],[3,4]]", 1, "[3,4]"},
      {"[[1,2],[3,4]]", 0, "[1,2]"},
      {"[[1,2],[3,4]]", 2, std::nullopt},
      {"[1,2]", 0, std::nullopt},  // a number is not found
      {"[[0,0,1.5], [1.5, 12, 3]]", 1, "[1.5, 12, 3]"},
      {R"([{"a":"],["}, {"b":[1,[2]]}])", 1, R"({"b":[1,[2]]})"},
      {R"(["\"[", [7]])", 1, "[7]"},
      {"[[1,2],[3", 1, std::nullopt},  // cut short
      {"[[1,2", 0, std::nullopt},
      {R"([{"t":"a,]"},[5,[6]]])", 1, "[5,[6]]"},
      {R"([{"t":"a\"]"},{"s":1}])", 1, R"({"s":1})"},
      {"", 0, std::nullopt},
  };
  for (const auto& c : kCases) {
    auto got = nthElement(c.json, c.n);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.json << " " << c.n;
    if (got) {
      EXPECT_EQ(std::string(*got), *c.want) << c.json;
    }
  }
}

}  // namespace
}  // namespace lumbra::library
