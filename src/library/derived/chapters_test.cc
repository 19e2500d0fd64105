#include "library/derived/chapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "library/derived/chapters_internal.h"
#include "library/derived/highlights_fixture_test.h"
#include "library/derived/texts_internal.h"
#include "library/model/schema.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using fixture::ms;
namespace sqlitedb = store::sqlitedb;
using Ids = std::vector<std::string>;
using List = std::vector<Chapter>;

constexpr char kA[] = "01HWXYZ000000000000000000A";
constexpr char kB[] = "01HWXYZ000000000000000000B";

TEST(ChaptersTest, Clean) {
  struct Case {
    std::string name;
    List in;
    List want;
  };
  const Case kCases[] = {
      {"close neighbours collapse to the first of the run",
       {{0, "Intro"}, {0.3, "Hello"}, {0.7, "World"}},
       {{0, "Intro"}}},
      {"sorted by start", {{10, "B"}, {5, "A"}}, {{5, "A"}, {10, "B"}}},
      {"equal starts keep the first given",
       {{5, "first"}, {5, "second"}},
       {{5, "first"}}},
      {"half a second apart stay",
       {{1, "a"}, {1.5, "b"}},
       {{1, "a"}, {1.5, "b"}}},
      {"white space inside titles",
       {{1, "  two\n\twords "}},
       {{1, "two words"}}},
      {"blank titles and negative starts dropped",
       {{1, "   "}, {-1, "early"}, {2, "kept"}},
       {{2, "kept"}}},
      {"starts that are no number dropped",
       {{std::nan(""), "nan"}, {INFINITY, "inf"}, {3, "kept"}},
       {{3, "kept"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Chapters in{.List = c.in, .ModelFP = "rough", .UpdatedAt = ms(5)};
    Chapters got = in.Clean();
    EXPECT_EQ(got.List, c.want);
    EXPECT_EQ(got.ModelFP, "rough");
    EXPECT_EQ(got.UpdatedAt, ms(5));
  }
}

TEST(ChaptersTest, AtTitlesAndByUser) {
  Chapters two{.List = {{0, "Intro"}, {60, "Main part"}}};
  struct Case {
    double t;
    int want;
  };
  for (const Case& c :
       {Case{59.96, 1}, Case{59.9, 0}, Case{0, 0}, Case{600, 1}}) {
    EXPECT_EQ(two.At(c.t), c.want) << c.t;
  }
  Chapters late{.List = {{5, "Late"}}};
  EXPECT_EQ(late.At(2), -1);
  EXPECT_EQ(Chapters{}.At(1), -1);
  EXPECT_EQ(two.Titles(), "Intro\nMain part");
  EXPECT_TRUE(two.ByUser());
  EXPECT_FALSE(Chapters{.ModelFP = "m@1"}.ByUser());
}

// A transcript's line for a hit: matched whatever its letter case, and
// shown as the text has it, spaces included.
TEST(BestLineTest, PicksTheTranscriptLineHoldingMostTerms) {
  auto terms = [](const std::string& text) {
    return search::Parse(text, core::Time{}, "").Terms;
  };
  const std::string text =
      "Welcome to the show\nThe harbour at night\n  Cranes and the HARBOUR "
      "lights  \nlast line";
  struct Case {
    std::string search;
    std::optional<size_t> index;
    std::string line;
  };
  const Case kCases[] = {
      {"harbour", 1, "The harbour at night"},
      {"harbour lights", 2, "  Cranes and the HARBOUR lights  "},
      {"welcome", 0, "Welcome to the show"},
      {"line", 3, "last line"},
      {"submarine", std::nullopt, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.search);
    auto got = bestLine(text, terms(c.search));
    ASSERT_EQ(got.has_value(), c.index.has_value());
    if (!got) continue;
    EXPECT_EQ(got->Index, *c.index);
    EXPECT_EQ(got->Line, c.line);
    EXPECT_EQ(text.substr(got->Offset, c.line.size()), c.line);
  }
  EXPECT_FALSE(bestLine("", terms("harbour")));
  EXPECT_FALSE(bestLine(text, {}));
}

class ChapterStoreTest : public fixture::NotesTest {
 protected:
  std::optional<Chapters> stored(const std::string& id) {
    auto c = ItemChapters(*lib_, kCtx, id);
    EXPECT_TRUE(c) << c.error().Message();
    return c ? *c : std::nullopt;
  }
};

TEST_F(ChapterStoreTest, SetStoresCleanedListRowAndItemJSON) {
  item(kA);
  takeEvents();
  EXPECT_FALSE(stored(kA));
  Chapters in{.List = {{30, " The  storm "}, {0, "Calm sea"}},
              .ModelFP = "",
              .UpdatedAt = ms(1)};
  ASSERT_TRUE(SetChapters(*lib_, kCtx, kA, in));
  auto got = stored(kA);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->List, (List{{0, "Calm sea"}, {30, "The storm"}}));
  EXPECT_EQ(got->UpdatedAt, ms(fixture::kNowMS));  // the clock's, not given
  EXPECT_TRUE(got->ByUser());
  EXPECT_EQ(sidecar(kA).Chapters, got);
  EXPECT_EQ(hits("storm"),
            std::vector<int64_t>{KeywordRowID(rid(kA), ChapterSlot)});
  EXPECT_EQ(itemEvents(), std::vector<Ids>{{kA}});

  // Stored again: the keyword row follows the list.
  ASSERT_TRUE(SetChapters(*lib_, kCtx, kA,
                          {.List = {{0, "Harbour"}}, .ModelFP = "m@r1"}));
  EXPECT_TRUE(hits("storm").empty());
  EXPECT_EQ(hits("harbour").size(), 1u);
  EXPECT_EQ(stored(kA)->ModelFP, "m@r1");
}

TEST_F(ChapterStoreTest, BlankListDeletesAndMissingItemFails) {
  item(kA);
  int64_t row = KeywordRowID(rid(kA), ChapterSlot);
  ASSERT_TRUE(SetChapters(*lib_, kCtx, kA, {.List = {{0, "Intro"}}}));
  takeEvents();
  ASSERT_TRUE(SetChapters(*lib_, kCtx, kA, {.List = {{0, "  "}, {4, ""}}}));
  EXPECT_FALSE(stored(kA));
  EXPECT_FALSE(sidecar(kA).Chapters);
  auto rows = rowIDs();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), row), 0);
  EXPECT_EQ(itemEvents(), std::vector<Ids>{{kA}});

  // Deleting chapters the item does not have still writes its item.json.
  ASSERT_TRUE(DeleteChapters(*lib_, kCtx, kA));
  EXPECT_EQ(itemEvents(), std::vector<Ids>{{kA}});

  auto missing = SetChapters(*lib_, kCtx, kB, {.List = {{0, "Intro"}}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            std::string("chapters: item ") + kB + ": not found");
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
  EXPECT_EQ(queryInt("SELECT count(*) FROM chapters"), 0);
  EXPECT_TRUE(itemEvents().empty());
}

TEST_F(ChapterStoreTest, AStoredListThatDoesNotDecodeIsAnError) {
  item(kA);
  exec("INSERT INTO chapters (item_id, list, updated_at) VALUES (?, ?, 0)",
       {sqlitedb::Value(kA), sqlitedb::Value("{\"not\": \"a list\"}")});
  auto r = ItemChapters(*lib_, kCtx, kA);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with(std::string("chapters of ") + kA))
      << r.error().Message();
  EXPECT_FALSE(ChapterHit(*lib_, kCtx, kA, terms("list")));
}

TEST_F(ChapterStoreTest, ChapterHit) {
  item(kA);
  ASSERT_TRUE(SetChapters(
      *lib_, kCtx, kA,
      {.List = {{0, "Calm sea"}, {30, "Storm at sea"}, {90, "Storm clouds"}}}));
  struct Case {
    std::string search;
    std::optional<MediaPlace> want;
  };
  const Case kCases[] = {
      {"storm", MediaPlace{"Storm at sea", 30}},
      {"storm clouds", MediaPlace{"Storm clouds", 90}},
      {"sea", MediaPlace{"Calm sea", 0}},
      {"sunshine", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.search);
    EXPECT_EQ(ChapterHit(*lib_, kCtx, kA, terms(c.search)), c.want);
  }
  EXPECT_FALSE(ChapterHit(*lib_, kCtx, kB, terms("storm")));
}

TEST_F(ChapterStoreTest, TranscriptHitReadsTheLineAndItsSecond) {
  item(kA);
  item(kB);
  auto transcript = [&](const std::string& id, const std::string& segments) {
    exec(
        "INSERT INTO texts (item_rid, kind, content, segments_json, "
        "updated_at) SELECT rid, 'transcript', ?, ?, 0 FROM items WHERE id = ?",
        {sqlitedb::Value("Hello there\n  the storm is coming  \nbye"),
         sqlitedb::Value(segments), sqlitedb::Value(id)});
  };
  transcript(kA, "[[0,2.5],[2.5,7.25],[7.25,9]]");
  transcript(kB, R"([[0,1],{"start":3},[4]])");
  auto a = TranscriptHit(*lib_, kCtx, kA, terms("storm"));
  EXPECT_EQ(a, (MediaPlace{"the storm is coming", 2.5}));
  // A segment that is no list of numbers still gives the line, at 0.
  auto b = TranscriptHit(*lib_, kCtx, kB, terms("storm"));
  EXPECT_EQ(b, (MediaPlace{"the storm is coming", 0}));
  EXPECT_FALSE(TranscriptHit(*lib_, kCtx, kA, terms("sunshine")));
  EXPECT_FALSE(TranscriptHit(*lib_, kCtx, "01HWXYZ0000000000000MISSING",
                             terms("storm")));
}

TEST_F(ChapterStoreTest, RestoreFromItemJSON) {
  item(kA);
  item(kB);
  const core::Time repair = ms(1714600000000);
  struct Case {
    std::string fp;
    std::string want;
  };
  const Case kCases[] = {
      {"mlx-community/whisper@abc", "user"},
      {"user-edited@1", "user-edited@1"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fp);
    exec("DELETE FROM texts");
    Sidecar s;
    s.Item = plain(kA);
    s.Transcript = Text{.Kind = "transcript",
                        .Lang = "en",
                        .Content = "words said",
                        .Segments = "",
                        .ModelFP = c.fp,
                        .UpdatedAt = ms(1714500000123)};
    std::vector<sqlitedb::Statement> batch;
    addTranscriptAndChapters(
        s, repair, [&](sqlitedb::Statement st) { batch.push_back(st); });
    ASSERT_EQ(batch.size(), 1u);
    exec(batch[0].sql, batch[0].args);
    auto rows = internal::Writer(*lib_).Query(
        kCtx,
        "SELECT model_fp, segments_json, lang, updated_at FROM texts WHERE "
        "kind = 'transcript'");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->rows.size(), 1u);
    EXPECT_EQ(sqlitedb::AsString(rows->rows[0][0]), c.want);
    EXPECT_EQ(sqlitedb::AsString(rows->rows[0][1]), "[]");
    EXPECT_EQ(sqlitedb::AsString(rows->rows[0][2]), "en");
    EXPECT_EQ(sqlitedb::AsInt(rows->rows[0][3]), 1714500000123);
  }

  // Chapters cleaned, the zero time taken from the repair, and rows already
  // there left alone; a blank transcript and an empty list restore nothing.
  Sidecar s;
  s.Item = plain(kB);
  s.Transcript = Text{.Kind = "transcript", .Content = "   "};
  s.Chapters =
      Chapters{.List = {{0, "Intro"}, {0.2, "Too close"}, {5, " End "}},
               .ModelFP = "rough"};
  std::vector<sqlitedb::Statement> batch;
  auto sink = [&](sqlitedb::Statement st) { batch.push_back(st); };
  addTranscriptAndChapters(s, repair, sink);
  ASSERT_EQ(batch.size(), 1u);
  exec(batch[0].sql, batch[0].args);
  auto got = stored(kB);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->List, (List{{0, "Intro"}, {5, "End"}}));
  EXPECT_EQ(got->ModelFP, "rough");
  EXPECT_EQ(got->UpdatedAt, repair);

  s.Chapters->List = {{1, "Other"}};
  batch.clear();
  addTranscriptAndChapters(s, repair, sink);
  ASSERT_EQ(batch.size(), 1u);
  exec(batch[0].sql, batch[0].args);
  EXPECT_EQ(stored(kB)->List, (List{{0, "Intro"}, {5, "End"}}));

  s.Chapters->List = {{1, " "}};
  batch.clear();
  addTranscriptAndChapters(s, repair, sink);
  EXPECT_TRUE(batch.empty());
}

}  // namespace
}  // namespace lumbra::library
