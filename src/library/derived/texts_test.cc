#include "library/derived/texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json.h"
#include "library/derived/texts_internal.h"
#include "library/library_internal.h"
#include "library/model/schema.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using fixture::kCtx;
using fixture::ms;
using Ids = std::vector<std::string>;

class TextsTest : public fixture::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    insert(plain("A"));
    insert(plain("B"));
    takeEvents();
  }

  int64_t rid(const std::string& id) {
    return queryInt("SELECT rid FROM items WHERE id = ?",
                    {sqlitedb::Value(id)});
  }

  // The keyword row ids a MATCH finds, in order.
  std::vector<int64_t> hits(const std::string& match) {
    std::vector<int64_t> out;
    auto rows = internal::Writer(*lib_).Query(
        kCtx,
        "SELECT rowid FROM items_fts WHERE items_fts MATCH ? ORDER BY rowid",
        {sqlitedb::Value(match)});
    EXPECT_TRUE(rows) << match << ": " << rows.error().Message();
    if (rows) {
      for (const auto& r : rows->rows) out.push_back(sqlitedb::AsInt(r[0]));
    }
    return out;
  }

  // How many rows the keyword index holds.
  int64_t keywordRows() {
    return queryInt("SELECT count(*) FROM items_fts_docsize");
  }

  // The item's item.json, parsed; null when there is none.
  core::Json sidecar(const std::string& id) {
    std::string text = libtest::ReadAll(itemFile(id));
    if (text.empty()) return nullptr;
    auto parsed = core::ParseJSON(text);
    EXPECT_TRUE(parsed);
    return parsed ? *parsed : core::Json();
  }

  // The What and IDs of the events published since the last call.
  std::vector<std::pair<std::string, Ids>> events() {
    std::vector<std::pair<std::string, Ids>> out;
    for (const auto& ev : takeEvents()) out.emplace_back(ev.What, ev.IDs);
    return out;
  }
};

using Events = std::vector<std::pair<std::string, Ids>>;

TEST_F(TextsTest, CaptionReachesTheIndexAndTheSidecar) {
  ASSERT_TRUE(SetText(*lib_, kCtx, "A",
                      Text{.Kind = "caption",
                           .Lang = "en",
                           .Content = "Harbour lights at dusk"}));
  EXPECT_EQ(hits("harbour"), std::vector<int64_t>{rid("A") * 16 + 4});
  EXPECT_EQ(events(), (Events{{"items", {"A"}}}));

  core::Json json = sidecar("A");
  ASSERT_TRUE(json.contains("captions")) << json.dump();
  EXPECT_EQ(json["captions"][0]["content"], "Harbour lights at dusk");
  EXPECT_EQ(json["captions"][0]["lang"], "en");

  auto read = ItemText(*lib_, kCtx, "A", "caption");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->Content, "Harbour lights at dusk");
  EXPECT_EQ((*read)->Segments, "[]");  // a blank list is stored as "[]"
  EXPECT_EQ((*read)->UpdatedAt, ms(fixture::kNowMS));
}

TEST_F(TextsTest, DerivedTextIsFoundAtOnceAndWritesNoSidecar) {
  ASSERT_TRUE(SetText(
      *lib_, kCtx, "A",
      Text{.Kind = "ocr", .Content = "小猫在睡觉", .Segments = "  \n"}));
  // Found through its bigrams with no rebuild of the index.
  EXPECT_EQ(hits("\"小猫\""), std::vector<int64_t>{rid("A") * 16 + 1});
  EXPECT_EQ(events(), (Events{{"texts", {"A"}}}));
  EXPECT_FALSE(libtest::Exists(itemFile("A")));
  EXPECT_EQ(queryInt("SELECT count(*) FROM texts WHERE segments_json = '[]'"),
            1);

  ASSERT_TRUE(DeleteText(*lib_, kCtx, "A", "ocr"));
  EXPECT_TRUE(hits("\"小猫\"").empty());
  EXPECT_EQ(queryInt("SELECT count(*) FROM texts"), 0);
  EXPECT_EQ(events(), (Events{{"texts", {"A"}}}));
  EXPECT_FALSE(libtest::Exists(itemFile("A")));
  auto read = ItemText(*lib_, kCtx, "A", "ocr");
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
}

TEST_F(TextsTest, WritingAgainReplacesTheRowAndItsKeywordRow) {
  for (const char* words : {"first words", "second words"}) {
    ASSERT_TRUE(
        SetText(*lib_, kCtx, "A", Text{.Kind = "web", .Content = words}));
  }
  EXPECT_TRUE(hits("first").empty());
  EXPECT_EQ(hits("second"), std::vector<int64_t>{rid("A") * 16 + 5});
  EXPECT_EQ(keywordRows(), 1);
  EXPECT_EQ(queryInt("SELECT count(*) FROM texts"), 1);
}

// A transcript the user wrote belongs to item.json: its writes rewrite the
// sidecar (or a repair would bring back an older text) and still announce
// "texts"; a model's transcript stays out of the file.
TEST_F(TextsTest, TranscriptWritesRewriteTheSidecar) {
  ASSERT_TRUE(SetText(*lib_, kCtx, "A",
                      Text{.Kind = "transcript",
                           .Content = "hello there",
                           .Segments = "[[0,0,1.5]]",
                           .ModelFP = "user"}));
  EXPECT_EQ(events(), (Events{{"items", {"A"}}, {"texts", {"A"}}}));
  core::Json json = sidecar("A");
  ASSERT_TRUE(json.contains("transcript")) << json.dump();
  EXPECT_EQ(json["transcript"]["content"], "hello there");

  ASSERT_TRUE(DeleteText(*lib_, kCtx, "A", "transcript"));
  EXPECT_EQ(events(), (Events{{"items", {"A"}}, {"texts", {"A"}}}));
  EXPECT_FALSE(sidecar("A").contains("transcript"));

  ASSERT_TRUE(SetText(
      *lib_, kCtx, "B",
      Text{
          .Kind = "transcript", .Content = "model words", .ModelFP = "asr-2"}));
  EXPECT_FALSE(sidecar("B").contains("transcript"));
  EXPECT_EQ(hits("model"), std::vector<int64_t>{rid("B") * 16 + 3});
}

TEST_F(TextsTest, RefusedWritesLeaveNothing) {
  struct Case {
    std::string name;
    std::string id;
    Text text;
    std::string want;
    const core::Error* is;
  };
  const Case kCases[] = {
      {"unknown kind", "A", Text{.Kind = "summary", .Content = "x"},
       "text kind \"summary\": invalid request", &core::ErrInvalidRequest},
      {"missing item", "NOPE", Text{.Kind = "ocr", .Content = "lost words"},
       "text: item NOPE: not found", &core::ErrNotFound},
      {"missing item, caption", "NOPE",
       Text{.Kind = "caption", .Content = "lost words"},
       "text: item NOPE: not found", &core::ErrNotFound},
  };
  for (const auto& c : kCases) {
    auto r = SetText(*lib_, kCtx, c.id, c.text);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.want) << c.name;
    EXPECT_TRUE(core::Is(r.error(), *c.is)) << c.name;
  }
  EXPECT_EQ(queryInt("SELECT count(*) FROM texts"), 0);
  EXPECT_EQ(keywordRows(), 0);
  EXPECT_TRUE(events().empty());
}

TEST_F(TextsTest, TextsOfHoldsOnlyTheKindsThatExist) {
  ASSERT_TRUE(SetText(*lib_, kCtx, "A", Text{.Kind = "doc", .Content = "d"}));
  ASSERT_TRUE(SetText(*lib_, kCtx, "A", Text{.Kind = "web", .Content = "w"}));
  ASSERT_TRUE(SetText(*lib_, kCtx, "B", Text{.Kind = "ocr", .Content = "o"}));
  auto got = TextsOf(*lib_, kCtx, "A", {"ocr", "doc", "web", "caption"});
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ(got->at("doc").Content, "d");
  EXPECT_EQ(got->at("web").Content, "w");
}

TEST_F(TextsTest, PDFTextMergesTheLayerWithRecognisedPages) {
  // Page 1 has a text layer; page 2 is a scan whose words only OCR found.
  const std::string layer = "The first page has a good text layer.";
  ASSERT_TRUE(SetText(
      *lib_, kCtx, "A",
      Text{.Kind = "doc", .Content = layer, .Segments = "[[1,0],[2,37]]"}));
  ASSERT_TRUE(SetText(
      *lib_, kCtx, "A",
      Text{.Kind = "ocr",
           .Content = "ignored",
           .Segments = R"([{"t":"Scanned invoice","b":[0,0,1,1],"p":2},)"
                       R"({"t":"Total due 42","b":[0,1,1,1],"p":2,"o":16}])"}));
  auto pdf = ItemPDFText(*lib_, kCtx, "A");
  ASSERT_TRUE(pdf && *pdf);
  EXPECT_EQ((*pdf)->Content, layer + "\n\nScanned invoice\nTotal due 42");
  EXPECT_EQ((*pdf)->Pages, (std::vector<PageStart>{{1, 0}, {2, 39}}));
  EXPECT_EQ((*pdf)->Recognised, std::vector<int64_t>{2});

  struct Case {
    std::string term;
    std::optional<int64_t> page;
    std::string line;
  };
  const Case kCases[] = {
      {"total", 2, "Total due 42"},
      {"layer", 1, "The first page has a good text layer."},
      {"absent", std::nullopt, ""},
  };
  for (const auto& c : kCases) {
    auto hit = PDFTextHit(*lib_, kCtx, "A", {search::Term{c.term, false, {}}});
    ASSERT_EQ(hit.has_value(), c.page.has_value()) << c.term;
    if (!hit) continue;
    EXPECT_EQ(hit->Page, *c.page) << c.term;
    EXPECT_EQ(hit->Line, c.line) << c.term;
  }
  auto none = ItemPDFText(*lib_, kCtx, "B");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(TextsTest, AHitBeforeTheFirstPageStartIsOnPageOne) {
  ASSERT_TRUE(SetText(*lib_, kCtx, "A",
                      Text{.Kind = "doc",
                           .Content = "cover words\nmore",
                           .Segments = "[[3,5]]"}));
  auto hit = PDFTextHit(*lib_, kCtx, "A", {search::Term{"cover", false, {}}});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Page, 1);
  EXPECT_EQ(hit->Line, "cover words");
}

TEST_F(TextsTest, SpeechRecords) {
  Speech s{.State = "speech",
           .Seconds = 12.5,
           .Strong = 10,
           .Music = 1,
           .Duration = 60,
           .Regions = {{0, 5}, {10.25, 17.75}},
           .ModelFP = "vad-1",
           .Updated = ms(1)};
  ASSERT_TRUE(SetSpeech(*lib_, kCtx, "A", s));
  EXPECT_EQ(events(), (Events{{"items", {"A"}}}));
  auto got = ItemSpeech(*lib_, kCtx, "A");
  ASSERT_TRUE(got && *got) << (got ? "" : got.error().Message());
  s.Updated = ms(fixture::kNowMS);  // the library's clock, not the record's
  EXPECT_EQ(**got, s);

  s.State = "none";
  s.Regions.clear();
  ASSERT_TRUE(SetSpeech(*lib_, kCtx, "A", s));
  got = ItemSpeech(*lib_, kCtx, "A");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, s);
  EXPECT_EQ(queryInt("SELECT count(*) FROM speech WHERE regions = '[]'"), 1);

  auto none = ItemSpeech(*lib_, kCtx, "B");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  auto missing = SetSpeech(*lib_, kCtx, "NOPE", s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "speech: item NOPE: not found");

  Speech bad = s;
  bad.Regions = {{0, std::nan("")}};
  auto refused = SetSpeech(*lib_, kCtx, "B", bad);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(core::Is(refused.error(), core::ErrInvalidRequest));
  EXPECT_EQ(queryInt("SELECT count(*) FROM speech"), 1);

  exec("UPDATE speech SET regions = '[[1,2,3]]'");
  auto broken = ItemSpeech(*lib_, kCtx, "A");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message().rfind("speech of A: ", 0), 0u)
      << broken.error().Message();
}

}  // namespace
}  // namespace lumbra::library
