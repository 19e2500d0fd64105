// The page metadata of web items: its cleaning, "source.json", and the
// caption a description gives.
#include "library/ingest/page_meta_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "library/derived/texts.h"
#include "library/ingest/attachments.h"
#include "library/ingest/ingest_testing_test.h"
#include "library/testing_test.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
using libtest::kIngestCtx;

TEST(PageMetaTest, CleanTrimsCutsAndNormalises) {
  struct Case {
    std::string name;
    PageMeta in;
    PageMeta want;
  };
  std::string long_title = "   " + std::string(397, 't');
  std::string han;
  for (int i = 0; i < 100; ++i) han += "漢";
  const Case kCases[] = {
      {"a long title is trimmed, then cut",
       {.Title = long_title},
       {.Title = std::string(300, 't')}},
      {"characters, not bytes, are counted",
       {.Site = han},
       {.Site = [&] {
          std::string s;
          for (int i = 0; i < 80; ++i) s += "漢";
          return s;
        }()}},
      {"a published time with an offset is written in UTC",
       {.Published = " 2024-03-01T10:00:00+02:00 "},
       {.Published = "2024-03-01T08:00:00Z"}},
      {"to the second",
       {.Published = "2024-03-01T10:00:00.75Z"},
       {.Published = "2024-03-01T10:00:00Z"}},
      {"a published text that is no time",
       {.Published = "last Tuesday"},
       {}},
      {"a negative duration", {.Duration = -1}, {}},
      {"a duration of more than 30 days", {.Duration = 3000000}, {}},
      {"a duration that is no number",
       {.Duration = std::numeric_limits<double>::quiet_NaN()},
       {}},
      {"a fair duration", {.Duration = 90.5}, {.Duration = 90.5}},
      {"a kind of 21 characters",
       {.Kind = std::string(21, 'k')},
       {.Kind = std::string(20, 'k')}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.in.Clean(), c.want) << c.name;
  }
}

TEST(PageMetaTest, OnlyTheDescribingFieldsCount) {
  EXPECT_TRUE((PageMeta{.Image = "https://x/i.png", .Duration = 3}).Empty());
  EXPECT_FALSE((PageMeta{.Kind = "quote"}).Empty());
  EXPECT_FALSE((PageMeta{.PageURL = "https://x/"}).Empty());
}

class PageMetaStoreTest : public libtest::IngestTest {
 protected:
  std::string SourceFile(const std::string& id) {
    return AttachmentsDir(L(), id) + "/source.json";
  }
  std::optional<std::string> Caption(const std::string& id) {
    auto t = ItemText(L(), kIngestCtx, id, "caption");
    EXPECT_TRUE(t) << t.error().Message();
    if (!t || !*t) return std::nullopt;
    return (*t)->Content;
  }
};

TEST_F(PageMetaStoreTest, StoredCleanedAndReadBack) {
  IngestResult in = MustIn(Source("page.html", "<html></html>"));
  PageMeta meta{.Site = " Example ",
                .Title = "   " + std::string(397, 't'),
                .PageURL = "https://example.org/a",
                .Published = "2024-03-01T10:00:00+02:00",
                .Duration = -1};
  ASSERT_TRUE(SetPageMeta(L(), kIngestCtx, in.Item.ID, meta));
  auto back = PageMetaOf(L(), in.Item.ID);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Site, "Example");
  EXPECT_EQ(back->Title, std::string(300, 't'));
  EXPECT_EQ(back->Published, "2024-03-01T08:00:00Z");
  EXPECT_EQ(back->Duration, 0);
  EXPECT_EQ(back->Saved, core::FromUnixMilli(now_ms_.load()));
  std::string text = libtest::ReadAll(SourceFile(in.Item.ID));
  EXPECT_EQ(text.find("duration"), std::string::npos);
  EXPECT_EQ(text.find("description"), std::string::npos);
  EXPECT_TRUE(text.starts_with("{\n  \"site\": \"Example\",\n")) << text;
  EXPECT_TRUE(text.ends_with("}\n"));
  EXPECT_FALSE(Caption(in.Item.ID));  // no description
}

TEST_F(PageMetaStoreTest, ADescriptionBecomesTheCaptionOnce) {
  IngestResult in = MustIn(Source("a.html", "a"));
  ASSERT_TRUE(SetPageMeta(L(), kIngestCtx, in.Item.ID,
                          {.Description = "  First words. "}));
  EXPECT_EQ(Caption(in.Item.ID), "First words.");
  ASSERT_TRUE(SetPageMeta(L(), kIngestCtx, in.Item.ID,
                          {.Description = "Other words."}));
  EXPECT_EQ(Caption(in.Item.ID), "First words.");
  EXPECT_EQ(PageMetaOf(L(), in.Item.ID)->Description, "Other words.");

  IngestOptions o;
  o.Note = "Same as the note";
  IngestResult noted = MustIn(Source("b.html", "b"), o);
  ASSERT_TRUE(SetPageMeta(L(), kIngestCtx, noted.Item.ID,
                          {.Description = "\tSame as the note  "}));
  EXPECT_FALSE(Caption(noted.Item.ID));
}

TEST_F(PageMetaStoreTest, WhatCannotBeReadIsNoRecord) {
  IngestResult in = MustIn(Source("a.html", "a"));
  EXPECT_FALSE(PageMetaOf(L(), in.Item.ID));  // none yet
  std::string dir = AttachmentsDir(L(), in.Item.ID);
  fs::create_directories(dir);
  libtest::WriteAll(dir + "/source.json", "not json");
  EXPECT_FALSE(PageMetaOf(L(), in.Item.ID));
  libtest::WriteAll(dir + "/source.json",
                    "{\"title\": \"" + std::string(kPageMetaLimit, 'x') +
                        "\"}");
  EXPECT_FALSE(PageMetaOf(L(), in.Item.ID));
  libtest::WriteAll(dir + "/source.json", "{\"title\": \"ok\"}");
  ASSERT_TRUE(PageMetaOf(L(), in.Item.ID));
  EXPECT_EQ(PageMetaOf(L(), in.Item.ID)->Title, "ok");
}

}  // namespace
}  // namespace lumbra::library
