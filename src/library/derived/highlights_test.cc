#include "library/derived/highlights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "library/derived/highlights_fixture_test.h"
#include "library/derived/highlights_internal.h"
#include "library/model/schema.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using fixture::ms;
namespace sqlitedb = store::sqlitedb;
using Ids = std::vector<std::string>;

constexpr char kA[] = "01HWXYZ000000000000000000A";
constexpr char kB[] = "01HWXYZ000000000000000000B";

Highlight quote(const std::string& words, const std::string& note = "") {
  Highlight h;
  h.Quote = words;
  h.Note = note;
  return h;
}

class HighlightTest : public fixture::NotesTest {};

TEST_F(HighlightTest, AddStoresTheRowItsKeywordRowAndItemJSON) {
  item(kA);
  takeEvents();
  Highlight h = quote(" the harbour lights ", "  seen at dusk ");
  h.Color = "Yellow";
  h.Start = 4;
  h.End = 22;
  h.Page = 2;
  auto added = AddHighlight(*lib_, kCtx, kA, h);
  ASSERT_TRUE(added) << added.error().Message();
  EXPECT_EQ(added->ID.size(), 26u);
  EXPECT_EQ(added->Color, "yellow");
  EXPECT_EQ(added->Quote, " the harbour lights ");  // never trimmed
  EXPECT_EQ(added->Note, "seen at dusk");
  EXPECT_EQ(added->CreatedAt, ms(fixture::kNowMS));
  EXPECT_EQ(added->UpdatedAt, ms(fixture::kNowMS));

  auto stored = Highlights(*lib_, kCtx, kA);
  ASSERT_TRUE(stored) << stored.error().Message();
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ(stored->front(), *added);
  auto by_id = HighlightByID(*lib_, kCtx, added->ID);
  ASSERT_TRUE(by_id) << by_id.error().Message();
  EXPECT_EQ(by_id->Item, kA);
  EXPECT_EQ(static_cast<const Highlight&>(*by_id), *added);

  int64_t row = KeywordRowID(rid(kA), HighlightSlot);
  EXPECT_EQ(hits("harbour lights"), std::vector<int64_t>{row});
  EXPECT_EQ(hits("dusk"), std::vector<int64_t>{row});
  EXPECT_EQ(sidecar(kA).Highlights, *stored);
  EXPECT_EQ(itemEvents(), std::vector<Ids>{{kA}});
}

TEST(HighlightCleanTest, RefusesAndNormalises) {
  std::string sixty_four_cjk;
  for (int i = 0; i < 64; ++i) sixty_four_cjk += "猫";
  std::string hundred;
  for (int i = 0; i < 100; ++i)
    hundred.push_back(static_cast<char>('a' + i % 26));
  struct Case {
    std::string name;
    Highlight in;
    std::string error;  // "" when accepted
    std::string color, note, prefix, suffix;
  };
  auto with = [](auto set) {
    Highlight h = quote("words");
    set(h);
    return h;
  };
  const std::string limit(kHighlightTextLimit, 'q');
  const Case kCases[] = {
      {"orange is yellow", with([](Highlight& h) { h.Color = "orange"; }), "",
       "yellow"},
      {"empty colour is yellow", with([](Highlight& h) { h.Color = ""; }), "",
       "yellow"},
      {"a listed colour stays", with([](Highlight& h) { h.Color = "purple"; }),
       "", "purple"},
      {"blank quote", quote("   "), "highlight: no words: invalid request"},
      {"quote at the limit", quote(limit), "", "yellow"},
      {"quote past the limit", quote(limit + "q"),
       "highlight: more than 20000 characters: invalid request"},
      {"note at the limit after trimming", quote("w", " " + limit + " "), "",
       "yellow", limit},
      {"note past the limit", quote("w", limit + "n"),
       "highlight: a note of more than 20000 characters: invalid request"},
      {"start equals end", with([](Highlight& h) { h.Start = h.End = 5; }), "",
       "yellow"},
      {"end before start", with([](Highlight& h) {
         h.Start = 5;
         h.End = 4;
       }),
       "highlight: a bad place: invalid request"},
      {"negative page", with([](Highlight& h) { h.Page = -1; }),
       "highlight: a bad place: invalid request"},
      {"negative start", with([](Highlight& h) { h.Start = -1; }),
       "highlight: a bad place: invalid request"},
      {"long context cut", with([&](Highlight& h) {
         h.Prefix = hundred;
         h.Suffix = hundred;
       }),
       "", "yellow", "", hundred.substr(36), hundred.substr(0, 64)},
      {"64 CJK characters stay whole",
       with([&](Highlight& h) { h.Prefix = sixty_four_cjk; }), "", "yellow", "",
       sixty_four_cjk},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Highlight h = c.in;
    auto r = h.clean();
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
      EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest));
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(h.Color, c.color);
    EXPECT_EQ(h.Note, c.note);
    EXPECT_EQ(h.Prefix, c.prefix);
    EXPECT_EQ(h.Suffix, c.suffix);
  }
}

TEST_F(HighlightTest, RefusedAddWritesNothing) {
  item(kA);
  takeEvents();
  auto r = AddHighlight(*lib_, kCtx, kA, quote("   "));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "highlight: no words: invalid request");
  EXPECT_EQ(queryInt("SELECT count(*) FROM highlights"), 0);
  EXPECT_TRUE(itemEvents().empty());

  auto missing = AddHighlight(*lib_, kCtx, kB, quote("words"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound))
      << missing.error().Message();
  EXPECT_EQ(queryInt("SELECT count(*) FROM highlights"), 0);
}

TEST_F(HighlightTest, AFailingKeywordRewriteLeavesNoRow) {
  item(kA);
  auto first = AddHighlight(*lib_, kCtx, kA, quote("kept words"));
  ASSERT_TRUE(first);
  std::string before = libtest::ReadAll(itemFile(kA));
  takeEvents();
  // Without the keyword table the rewrite of the item's row fails after the
  // upsert ran: the two must go together.
  exec("DROP TABLE items_fts");
  auto r = AddHighlight(*lib_, kCtx, kA, quote("lost words"));
  ASSERT_FALSE(r);
  EXPECT_EQ(queryInt("SELECT count(*) FROM highlights"), 1);
  auto upd = first.value();
  upd.Note = "changed";
  EXPECT_FALSE(UpdateHighlight(*lib_, kCtx, kA, upd));
  EXPECT_FALSE(DeleteHighlight(*lib_, kCtx, kA, first->ID));
  auto stored = Highlights(*lib_, kCtx, kA);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ(stored->front(), *first);
  EXPECT_EQ(libtest::ReadAll(itemFile(kA)), before);
  EXPECT_TRUE(itemEvents().empty());
}

TEST_F(HighlightTest, UpdateMoveAndDeleteKeepToTheirItem) {
  item(kA);
  item(kB);
  auto a = AddHighlight(*lib_, kCtx, kA, quote("alpha words", "first note"));
  ASSERT_TRUE(a);
  takeEvents();

  // Another item's id changes nothing.
  Highlight other = *a;
  other.Note = "hijacked";
  auto wrong = UpdateHighlight(*lib_, kCtx, kB, other);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message(), "highlight " + a->ID + ": not found");
  auto gone = DeleteHighlight(*lib_, kCtx, kB, a->ID);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(core::Is(gone.error(), core::ErrNotFound));
  // Nor does the upsert of a repair that names the other item.
  exec(highlightStmt(kB, other).sql, highlightStmt(kB, other).args);
  EXPECT_EQ(Highlights(*lib_, kCtx, kA)->front().Note, "first note");
  EXPECT_TRUE(itemEvents().empty());

  now_ = ms(fixture::kNowMS + 1000);
  Highlight changed = *a;
  changed.Color = "green";
  changed.Note = "second note";
  changed.CreatedAt = ms(1);  // not taken
  ASSERT_TRUE(UpdateHighlight(*lib_, kCtx, kA, changed));
  Highlight got = Highlights(*lib_, kCtx, kA)->front();
  EXPECT_EQ(got.Color, "green");
  EXPECT_EQ(got.CreatedAt, ms(fixture::kNowMS));
  EXPECT_EQ(got.UpdatedAt, ms(fixture::kNowMS + 1000));
  EXPECT_TRUE(hits("first note").empty());
  EXPECT_EQ(hits("second note").size(), 1u);

  // Re-anchoring keeps colour, note, page and change time.
  now_ = ms(fixture::kNowMS + 2000);
  Highlight moved = got;
  moved.Quote = "alpha words moved";
  moved.Start = 10;
  moved.End = 27;
  moved.Color = "blue";
  Highlight refused = quote("  ");
  refused.ID = got.ID;
  Highlight missing = quote("nowhere");
  missing.ID = "01HWXYZ0000000000000MISSING";
  ASSERT_TRUE(MoveHighlights(*lib_, kCtx, kA, {refused, moved, missing}));
  got = Highlights(*lib_, kCtx, kA)->front();
  EXPECT_EQ(got.Quote, "alpha words moved");
  EXPECT_EQ(got.Start, 10);
  EXPECT_EQ(got.Color, "green");
  EXPECT_EQ(got.UpdatedAt, ms(fixture::kNowMS + 1000));
  EXPECT_EQ(hits("words moved").size(), 1u);
  EXPECT_EQ(sidecar(kA).Highlights.front(), got);
  EXPECT_EQ(itemEvents(), (std::vector<Ids>{{kA}, {kA}}));
}

TEST_F(HighlightTest, MoveAndAddManyAnnounceOnlyWhatTheyDo) {
  item(kA);
  takeEvents();
  EXPECT_TRUE(MoveHighlights(*lib_, kCtx, kA, {}));
  auto none = AddHighlights(*lib_, kCtx, kA, {quote(" "), quote("")});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
  EXPECT_TRUE(itemEvents().empty());

  // Only refused entries: the item.json is written again all the same.
  EXPECT_TRUE(MoveHighlights(*lib_, kCtx, kA, {quote(" ")}));
  EXPECT_EQ(itemEvents(), std::vector<Ids>{{kA}});

  auto two =
      AddHighlights(*lib_, kCtx, kA, {quote("one"), quote(" "), quote("two")});
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, 2);
  auto stored = Highlights(*lib_, kCtx, kA);
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_NE((*stored)[0].ID, (*stored)[1].ID);
  EXPECT_EQ(sidecar(kA).Highlights.size(), 2u);
  EXPECT_EQ(itemEvents(), std::vector<Ids>{{kA}});
}

TEST_F(HighlightTest, TheLastDeletedTakesTheKeywordRow) {
  item(kA);
  int64_t row = KeywordRowID(rid(kA), HighlightSlot);
  auto one = AddHighlight(*lib_, kCtx, kA, quote("first"));
  auto two = AddHighlight(*lib_, kCtx, kA, quote("second"));
  ASSERT_TRUE(one && two);
  ASSERT_TRUE(DeleteHighlight(*lib_, kCtx, kA, one->ID));
  EXPECT_TRUE(hits("first").empty());
  EXPECT_EQ(hits("second"), std::vector<int64_t>{row});
  ASSERT_TRUE(DeleteHighlight(*lib_, kCtx, kA, two->ID));
  auto rows = rowIDs();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), row), 0);
  EXPECT_TRUE(sidecar(kA).Highlights.empty());
}

TEST_F(HighlightTest, CountsPerItem) {
  item(kA);
  item(kB);
  ASSERT_TRUE(AddHighlights(*lib_, kCtx, kA, {quote("a"), quote("b")}));
  auto empty = HighlightCounts(*lib_, kCtx, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto counts = HighlightCounts(*lib_, kCtx, {kA, kB});
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (std::map<std::string, int64_t>{{kA, 2}}));
}

TEST_F(HighlightTest, AllHighlightsPagesByCursorWithoutLoss) {
  item(kA);
  item(kB);
  // Two in one millisecond, one later.
  ASSERT_TRUE(AddHighlights(*lib_, kCtx, kA, {quote("one"), quote("two")}));
  now_ = ms(fixture::kNowMS + 5);
  auto late = AddHighlight(*lib_, kCtx, kB, quote("three"));
  ASSERT_TRUE(late);

  HighlightQuery q;
  q.Limit = 2;
  auto first = AllHighlights(*lib_, kCtx, q);
  ASSERT_TRUE(first) << first.error().Message();
  ASSERT_EQ(first->Highlights.size(), 2u);
  EXPECT_EQ(first->Highlights[0].ID, late->ID);
  EXPECT_EQ(first->Highlights[0].Item, kB);
  const ItemHighlight& edge = first->Highlights[1];
  EXPECT_EQ(first->Next, std::to_string(fixture::kNowMS) + "/" + edge.ID);
  q.Before = first->Next;
  auto second = AllHighlights(*lib_, kCtx, q);
  ASSERT_TRUE(second) << second.error().Message();
  ASSERT_EQ(second->Highlights.size(), 1u);
  EXPECT_EQ(second->Next, "");
  // The two of one millisecond, by id descending, neither lost.
  EXPECT_LT(second->Highlights[0].ID, edge.ID);
  std::set<std::string> seen = {first->Highlights[0].Quote, edge.Quote,
                                second->Highlights[0].Quote};
  EXPECT_EQ(seen, (std::set<std::string>{"one", "two", "three"}));
}

TEST_F(HighlightTest, AllHighlightsFilters) {
  item(kA);
  item(kB);
  const std::string trashed = item("01HWXYZ000000000000000000C");
  Highlight green = quote("green words");
  green.Color = "green";
  ASSERT_TRUE(AddHighlight(*lib_, kCtx, kA, green));
  ASSERT_TRUE(AddHighlight(*lib_, kCtx, kB, quote("archived words")));
  ASSERT_TRUE(AddHighlight(*lib_, kCtx, trashed, quote("trashed words")));
  exec("UPDATE items SET archived_at = 5 WHERE id = ?", {sqlitedb::Value(kB)});
  exec("UPDATE items SET deleted_at = 5 WHERE id = ?",
       {sqlitedb::Value(trashed)});

  struct Case {
    std::string name;
    HighlightQuery q;
    std::set<std::string> quotes;
  };
  const Case kCases[] = {
      {"default", {}, {"green words"}},
      {"archived too",
       {.IncludeArchived = true},
       {"green words", "archived words"}},
      {"named items take archived ones",
       {.Items = {kB, trashed}},
       {"archived words"}},
      {"by colour",
       {.IncludeArchived = true, .Color = "green"},
       {"green words"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto page = AllHighlights(*lib_, kCtx, c.q);
    ASSERT_TRUE(page) << page.error().Message();
    std::set<std::string> quotes;
    for (const auto& h : page->Highlights) quotes.insert(h.Quote);
    EXPECT_EQ(quotes, c.quotes);
  }

  for (const std::string bad : {"123", "abc/01H", "/01H"}) {
    SCOPED_TRACE(bad);
    auto r = AllHighlights(*lib_, kCtx, {.Before = bad});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(),
              "highlights: cursor \"" + bad + "\": invalid request");
  }
  // Anything after the number is ignored.
  EXPECT_TRUE(AllHighlights(*lib_, kCtx, {.Before = "99999999999999x/Z"}));
}

TEST_F(HighlightTest, HitPicksTheHighlightHoldingMostTerms) {
  item(kA);
  Highlight late = quote("red boat");
  late.Start = 50;
  late.End = 58;
  Highlight early = quote("blue sky");
  early.Start = 1;
  early.End = 9;
  Highlight both = quote("boat", "under a blue sky");
  both.Start = 100;
  both.End = 104;
  ASSERT_TRUE(AddHighlights(*lib_, kCtx, kA, {late, early}));

  struct Case {
    std::string search;
    std::string want;  // "" none
  };
  const Case kCases[] = {
      {"sky boat", "blue sky"},  // one term each: the first by place
      {"boat", "red boat"},
      {"harbour", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.search);
    auto hit = HighlightHit(*lib_, kCtx, kA, terms(c.search));
    EXPECT_EQ(hit ? hit->Quote : "", c.want);
  }
  ASSERT_TRUE(AddHighlight(*lib_, kCtx, kA, both));
  auto hit = HighlightHit(*lib_, kCtx, kA, terms("sky boat"));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Note, "under a blue sky");
}

TEST_F(HighlightTest, ARepairedRowWithoutTimesIsStored) {
  // item.json written by hand may lack the times: the columns take 0, so
  // the repair's batch does not fail on them.
  item(kA);
  Highlight h = quote("restored");
  h.ID = "01HWXYZ00000000000000000H1";
  ASSERT_TRUE(h.clean());
  auto st = highlightStmt(kA, h);
  exec(st.sql, st.args);
  auto stored = Highlights(*lib_, kCtx, kA);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ(stored->front(), h);
}

}  // namespace
}  // namespace lumbra::library
