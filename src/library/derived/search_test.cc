#include "library/derived/search.h"
#include "library/derived/segments.h"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "library/derived/annotations.h"
#include "library/derived/highlights.h"
#include "library/derived/highlights_fixture_test.h"
#include "library/derived/place.h"
#include "library/derived/place_internal.h"
#include "library/derived/search_internal.h"
#include "library/fts.h"
#include "search/colour.h"
#include "search/text.h"
#include "search/vecbytes.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using fixture::kCtx;
using fixture::ms;

std::string ID(int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "01HWXYZ%019d", n);
  return buf;
}

std::vector<std::string> IDs(const SearchResult& r) {
  std::vector<std::string> out;
  for (const SearchHit& h : r.Hits) out.push_back(h.Item.ID);
  return out;
}

class SearchTest : public fixture::NotesTest {
 protected:
  // Inserts item n with its name, kind and added time (milliseconds).
  std::string add(int n, const std::string& name, const std::string& kind,
                  int64_t added_ms) {
    Item it = plain(ID(n));
    it.Name = name;
    it.Kind = kind;
    it.AddedAt = ms(added_ms);
    insert(it);
    return it.ID;
  }

  // Writes the keyword rows of the items' own data.
  void indexItems() {
    auto r = RebuildFTS(*lib_, kCtx);
    ASSERT_TRUE(r) << r.error().Message();
  }

  // Adds a keyword row of another slot of the item.
  void slotRow(const std::string& id, int slot, const std::string& text) {
    exec("INSERT INTO items_fts (rowid, body) VALUES (?, ?)",
         {rid(id) * 16 + slot, search::SegmentBigrams(text)});
  }

  // Gives a video item a transcript whose second line holds "storm".
  void transcript(const std::string& id) {
    exec(
        "INSERT INTO texts (item_rid, kind, content, segments_json, "
        "updated_at) SELECT rid, 'transcript', ?, ?, 0 FROM items WHERE id = ?",
        {sqlitedb::Value("Hello there\n  the storm is coming  \nbye"),
         sqlitedb::Value("[[0,2.5],[2.5,7.25],[7.25,9]]"),
         sqlitedb::Value(id)});
    slotRow(id, 3, "Hello there the storm is coming bye");
  }

  SearchResult search(const SearchRequest& req) {
    auto r = Search(*lib_, kCtx, req);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : SearchResult{};
  }

  SearchResult search(const std::string& text, int limit = 0) {
    SearchRequest req;
    req.Text = text;
    req.Limit = limit;
    return search(req);
  }
};

TEST_F(SearchTest, FilterWordsAloneListNewestAddedFirstWithAnExactTotal) {
  std::string a = add(1, "a", "pdf", 1714550000000);
  add(2, "b", "image", 1714550003000);
  std::string c = add(3, "c", "pdf", 1714550002000);
  std::string d = add(4, "d", "pdf", 1714550004000);
  std::string e = add(5, "e", "pdf", 1714550001000);
  exec("UPDATE items SET deleted_at = 1 WHERE id = ?", {sqlitedb::Value(d)});

  struct Case {
    int limit;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {0, {c, e, a}},  // the scope's own sort is ignored
      {3, {c, e, a}},  // a full page is counted
      {2, {c, e}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.limit);
    SearchRequest req;
    req.Text = "kind:pdf";
    req.Scope.Sort = "name";
    req.Scope.Asc = true;
    req.Limit = k.limit;
    SearchResult r = search(req);
    EXPECT_EQ(IDs(r), k.want);
    EXPECT_EQ(r.Total, 3);
    for (const SearchHit& h : r.Hits) {
      EXPECT_EQ(h.Reasons, (std::vector<Reason>{"filter"}));
      EXPECT_EQ(h.Score, 0);
    }
    EXPECT_TRUE(r.Timings.contains("total"));
  }
}

TEST_F(SearchTest, NothingToSearch) {
  add(1, "a", "image", 1714550000000);
  SearchResult r = search("");
  EXPECT_TRUE(r.Hits.empty());
  EXPECT_EQ(r.Total, 0);
  EXPECT_TRUE(r.Timings.empty());

  // A blank text in a scope with a rule lists the scope instead.
  Query scope;
  scope.Rule = rules::Rule{};
  auto listed = SearchOrList(*lib_, kCtx, "  ", scope, std::nullopt, 10,
                             ArchiveExclude);
  ASSERT_TRUE(listed) << listed.error().Message();
  EXPECT_EQ(IDs(*listed), (std::vector<std::string>{ID(1)}));
  EXPECT_EQ(listed->Hits[0].Reasons, (std::vector<Reason>{"filter"}));
  EXPECT_EQ(listed->Total, 1);
  // Without a rule it searches, and finds nothing to search.
  listed = SearchOrList(*lib_, kCtx, "  ", Query{}, std::nullopt, 10,
                        ArchiveExclude);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->Hits.empty());
}

TEST_F(SearchTest, LimitZeroGivesTwoHundred) {
  for (int n = 1; n <= 250; ++n) add(n, "apple " + std::to_string(n), "image",
                                     1714550000000 + n);
  indexItems();
  SearchResult r = search("apple");
  EXPECT_EQ(r.Hits.size(), 200u);
  EXPECT_EQ(r.Total, 250);
  EXPECT_FALSE(r.Capped);
  EXPECT_EQ(r.Hits[0].Reasons, (std::vector<Reason>{"name"}));
  for (const char* stage : {"words", "fuse", "hydrate", "total"}) {
    EXPECT_TRUE(r.Timings.contains(stage)) << stage;
  }
}

TEST_F(SearchTest, ReasonsAndScope) {
  std::string a = add(1, "storm over the bay", "image", 1714550000000);
  std::string b = add(2, "quiet", "pdf", 1714550001000);
  std::string c = add(3, "storm", "image", 1714550002000);
  exec("UPDATE items SET note = 'a storm at sea' WHERE id = ?",
       {sqlitedb::Value(a)});
  exec("UPDATE items SET archived_at = 5 WHERE id = ?", {sqlitedb::Value(c)});
  indexItems();
  slotRow(a, 1, "storm warning");  // OCR
  slotRow(b, 2, "the storm chapter");  // document text

  SearchResult r = search("storm");
  ASSERT_EQ(IDs(r), (std::vector<std::string>{a, b}));  // c is archived
  EXPECT_EQ(r.Hits[0].Reasons, (std::vector<Reason>{"name", "note", "ocr"}));
  EXPECT_EQ(r.Hits[1].Reasons, (std::vector<Reason>{"doc"}));
  // Name and note hits have nothing to place; the PDF's text is missing.
  EXPECT_FALSE(r.Hits[0].Unplaced);
  EXPECT_TRUE(r.Hits[0].SegKind.empty());
  EXPECT_FALSE(r.Hits[1].Unplaced);
  EXPECT_TRUE(r.Hits[1].SegKind.empty());

  // The archive word finds archived items only, its negation the others.
  EXPECT_EQ(IDs(search("storm is:archived")), (std::vector<std::string>{c}));
  EXPECT_EQ(IDs(search("storm -is:archived")),
            (std::vector<std::string>{a, b}));
  // A scope that includes the archive.
  SearchRequest req;
  req.Text = "storm";
  req.Archived = ArchiveInclude;
  EXPECT_EQ(search(req).Hits.size(), 3u);
  // A kind word restricts the words.
  EXPECT_EQ(IDs(search("storm kind:pdf")), (std::vector<std::string>{b}));
}

TEST_F(SearchTest, SlowPlacementsStopAtTheBudget) {
  for (int n = 1; n <= 35; ++n) {
    transcript(add(n, "clip " + std::to_string(n), "video", 1714550000000));
  }
  SearchResult r = search("storm");
  ASSERT_EQ(r.Hits.size(), 35u);
  for (size_t i = 0; i < r.Hits.size(); ++i) {
    SCOPED_TRACE(i);
    const SearchHit& h = r.Hits[i];
    EXPECT_EQ(h.Reasons, (std::vector<Reason>{"transcript"}));
    if (i < 30) {
      EXPECT_EQ(h.SegKind, "transcript");
      EXPECT_EQ(h.Loc, 2.5);
      EXPECT_EQ(h.Excerpt, "the storm is coming");
      EXPECT_FALSE(h.Unplaced);
    } else {
      EXPECT_TRUE(h.SegKind.empty());
      EXPECT_TRUE(h.Unplaced);
    }
  }
  SearchHit placed = PlaceHit(*lib_, kCtx, "storm", r.Hits[30]);
  EXPECT_FALSE(placed.Unplaced);
  EXPECT_EQ(placed.SegKind, "transcript");
  EXPECT_EQ(placed.Loc, 2.5);
  EXPECT_EQ(placed.Excerpt, "the storm is coming");
  // A placed hit comes back as it was.
  SearchHit again = PlaceHit(*lib_, kCtx, "bye", placed);
  EXPECT_EQ(again.Excerpt, "the storm is coming");

  struct Case {
    int from, place;
    int first, end;  // the positions placed
  };
  const Case cases[] = {{0, -1, 0, 0}, {10, 5, 10, 15}, {-4, 2, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    SearchRequest req;
    req.Text = "storm";
    req.PlaceFrom = c.from;
    req.Place = c.place;
    SearchResult w = search(req);
    ASSERT_EQ(w.Hits.size(), 35u);
    for (int i = 0; i < 35; ++i) {
      bool in = i >= c.first && i < c.end;
      EXPECT_EQ(w.Hits[i].SegKind == "transcript", in) << i;
      EXPECT_EQ(w.Hits[i].Unplaced, !in) << i;
    }
  }
}

TEST_F(SearchTest, AnnotationsAndHighlightsPlaceTheirHits) {
  std::string rect = add(1, "one", "image", 1714550004000);
  std::string timed = add(2, "two", "video", 1714550003000);
  std::string point = add(3, "three", "image", 1714550002000);
  std::string marked = add(4, "four", "pdf", 1714550001000);
  indexItems();
  auto annotate = [&](const std::string& id, const Annotation& a) {
    auto r = AddAnnotation(*lib_, kCtx, id, a);
    ASSERT_TRUE(r) << r.error().Message();
  };
  annotate(rect, Annotation{.Kind = "rect", .W = 0.5, .H = 0.5,
                            .Text = "storm front"});
  annotate(timed, Annotation{.Kind = "time", .T0 = 1.5, .T1 = 4,
                             .Text = "storm"});
  annotate(point, Annotation{.Kind = "point", .X = 0.5, .Y = 0.5,
                             .Text = "storm here"});
  Highlight h;
  h.Quote = "the storm came";
  h.Start = 3;
  h.End = 17;
  h.Page = 3;
  auto r4 = AddHighlight(*lib_, kCtx, marked, h);
  ASSERT_TRUE(r4) << r4.error().Message();

  SearchResult r = search("storm");
  struct Want {
    std::string id;
    std::string kind;
    double loc, loc_end;
    std::string excerpt;
  };
  const Want want[] = {
      {rect, "annotation", 0, 0, "storm front"},  // a rectangle: no place
      {timed, "annotation", 1.5, 4, "storm"},
      {point, "annotation", 0, 0, "storm here"},  // a point at 0: no place
      {marked, "highlight", 3, 0, "the storm came"},
  };
  ASSERT_EQ(r.Hits.size(), 4u);
  for (const Want& w : want) {
    SCOPED_TRACE(w.excerpt);
    auto it = std::find_if(r.Hits.begin(), r.Hits.end(),
                           [&](const SearchHit& x) { return x.Item.ID == w.id; });
    ASSERT_NE(it, r.Hits.end());
    EXPECT_EQ(it->SegKind, w.kind);
    EXPECT_EQ(it->Loc, w.loc);
    EXPECT_EQ(it->LocEnd, w.loc_end);
    EXPECT_EQ(it->Excerpt, w.excerpt);
    EXPECT_FALSE(it->Unplaced);
    if (w.kind == "annotation") {
      EXPECT_FALSE(it->Annotation.empty());
      EXPECT_EQ(it->Reasons, (std::vector<Reason>{"annotation"}));
    } else {
      EXPECT_EQ(it->Highlight, r4->ID);
      EXPECT_EQ(it->Reasons, (std::vector<Reason>{"highlight"}));
    }
  }
}

// A meaning vector alone finds, through the library's vector index, the
// item whose segment it matches, ahead of the others.
TEST_F(SearchTest, AMeaningVectorFindsItsItemThroughTheVectorIndex) {
  auto vec = [](int seed) {
    std::vector<float> v(kSegmentDim);
    for (size_t i = 0; i < v.size(); ++i) {
      v[i] = std::sin(0.37f * (i + 1) * (seed + 1));
    }
    search::UnitLength(v);  // as the models give them
    return v;
  };
  std::vector<std::string> ids;
  for (int n = 1; n <= 40; ++n) {
    ids.push_back(add(n, "item " + std::to_string(n), "pdf", 1714550000000 + n));
    Segment s;
    s.Kind = "chunk";
    s.Modality = 1;
    s.Vector = vec(n);
    auto r = ReplaceSegments(*lib_, kCtx, ids.back(), "emb/r1", {s});
    ASSERT_TRUE(r) << r.error().Message();
  }
  SearchRequest req;
  req.Vector = vec(17);
  SearchResult r = search(req);
  ASSERT_FALSE(r.Hits.empty());
  EXPECT_EQ(r.Hits[0].Item.ID, ids[16]);
  EXPECT_EQ(r.Hits[0].Reasons, (std::vector<Reason>{"meaning"}));
  EXPECT_NEAR(r.Hits[0].Cos, 1.0, 1e-2);
  // A change of that item's segments reaches the next search.
  Segment other;
  other.Kind = "chunk";
  other.Modality = 1;
  other.Vector = vec(1000);
  ASSERT_TRUE(ReplaceSegments(*lib_, kCtx, ids[16], "emb/r1", {other}));
  r = search(req);
  for (const SearchHit& h : r.Hits) EXPECT_NE(h.Item.ID, ids[16]);
}

TEST_F(SearchTest, ColourWordsScorePalettes) {
  std::string red = add(1, "one", "image", 1714550000000);
  std::string blue = add(2, "two", "image", 1714550001000);
  auto swatch = [&](const std::string& id, uint8_t r, uint8_t g, uint8_t b) {
    search::Lab lab = search::RGBToOKLab(r, g, b);
    exec("INSERT INTO palettes (item_id, rank, rgb, l, a, b, ratio, accent) "
         "VALUES (?, 0, 0, ?, ?, ?, 1, 0)",
         {sqlitedb::Value(id), lab.L, lab.A, lab.B});
  };
  swatch(red, 220, 20, 20);
  swatch(blue, 20, 20, 220);
  SearchResult r = search("red");
  ASSERT_EQ(IDs(r), (std::vector<std::string>{red}));
  EXPECT_EQ(r.Hits[0].Reasons, (std::vector<Reason>{"color"}));
  EXPECT_GT(r.Hits[0].Score, 0);
  EXPECT_TRUE(r.Timings.contains("colors"));
}

TEST(ScopeSQLTest, AllLiveAndArchive) {
  const core::Time now{};
  search::Filter none;
  search::Filter archived;
  archived.Archived = 1;
  search::Filter kinds;
  kinds.Kinds = {"pdf"};
  Query trash;
  trash.Trash = true;
  Query folder;
  folder.Folder = "F";
  Query untagged;
  untagged.Untagged = true;
  struct Case {
    const char* name;
    Query scope;
    ArchiveScope requested;
    search::Filter filter;
    bool all_live;
    ArchiveScope archive;
  };
  const Case cases[] = {
      {"the whole library", Query{}, ArchiveExclude, none, true,
       ArchiveExclude},
      {"widened to the archive", Query{}, ArchiveInclude, none, true,
       ArchiveInclude},
      {"the archive word", Query{}, ArchiveInclude, archived, false,
       ArchiveOnly},
      {"a filter word", Query{}, ArchiveExclude, kinds, false, ArchiveExclude},
      {"the Trash", trash, ArchiveExclude, none, false, ArchiveExclude},
      {"a folder", folder, ArchiveExclude, none, false, ArchiveExclude},
      {"untagged", untagged, ArchiveExclude, none, false, ArchiveExclude},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchScope s = scopeSQL(c.scope, c.requested, c.filter, now);
    EXPECT_EQ(s.AllLive, c.all_live);
    EXPECT_EQ(s.Archived, c.archive);
    EXPECT_EQ(s.Restrict.SQL.rfind("SELECT rid FROM items WHERE ", 0), 0u);
  }
}

TEST(SearchFiltersTest, RuleWordsJoinTheScope) {
  auto [rest, q] = SearchFilters("  sunset type:image  ", Query{});
  EXPECT_EQ(rest, "sunset");
  ASSERT_TRUE(q.Rule);
  EXPECT_FALSE(q.Rule->Empty());
  rules::Rule first = *q.Rule;

  auto [rest2, q2] = SearchFilters("tag:x dusk", q);
  EXPECT_EQ(rest2, "dusk");
  ASSERT_TRUE(q2.Rule);
  EXPECT_EQ(q2.Rule->Match, "all");
  ASSERT_EQ(q2.Rule->Rules.size(), 2u);
  EXPECT_EQ(q2.Rule->Rules[0], first);

  auto [rest3, q3] = SearchFilters("just words", Query{});
  EXPECT_EQ(rest3, "just words");
  EXPECT_FALSE(q3.Rule);
}

TEST(NeedsPlaceTest, Cases) {
  search::Parsed words = search::Parse("storm", core::Time{}, "");
  search::Parsed no_words = search::Parse("kind:pdf", core::Time{}, "");
  struct Case {
    const char* name;
    std::string kind;
    std::vector<Reason> reasons;
    std::string seg_kind;
    bool no_terms;
    bool want;
  };
  const Case cases[] = {
      {"name and tags", "image", {"name", "tags"}, "", false, false},
      {"an annotation", "image", {"name", "annotation"}, "", false, true},
      {"a chapter", "video", {"chapter"}, "", false, true},
      {"placed by meaning", "video", {"transcript"}, "transcript", false,
       false},
      {"no search words", "video", {"transcript"}, "", true, false},
      {"a PDF's document text", "pdf", {"doc"}, "", false, true},
      {"a picture's OCR", "image", {"ocr"}, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchHit h;
    h.Item.Kind = c.kind;
    h.Reasons = c.reasons;
    h.SegKind = c.seg_kind;
    EXPECT_EQ(needsPlace(h, c.no_terms ? no_words : words), c.want);
  }
}

}  // namespace
}  // namespace lumbra::library
