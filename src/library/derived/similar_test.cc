#include "library/derived/similar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "library/derived/ai_runs.h"
#include "library/derived/highlights_fixture_test.h"
#include "library/derived/segments.h"
#include "library/derived/similar_internal.h"
#include "library/derived/vectors.h"
#include "library/derived/vectors_internal.h"
#include "library/library_internal.h"
#include "search/vecbytes.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using fixture::kCtx;

// ---- Quantised prints, distances and scores ----

TEST(QuantisePrintTest, Cases) {
  const float nan = std::nanf("");
  struct Case {
    std::string name;
    std::vector<float> print;
    std::vector<int8_t> want;
  } cases[] = {
      {"unit length first", {3, 4}, {76, 102}},  // 0.6·127, 0.8·127
      {"negative", {0, -2}, {0, -127}},
      {"zero stays zero", {0, 0, 0}, {0, 0, 0}},
      {"empty", {}, {}},
      {"not finite counts as 0", {nan, 3, 4}, {0, 76, 102}},
      {"negative direction", {-3, -4}, {-76, -102}},
      // Length 254: every component lands on a half, rounded away from 0.
      {"halves", {1, 251, 35, 17}, {1, 126, 18, 9}},
      {"negative halves", {-1, -251, -35, -17}, {-1, -126, -18, -9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quantisePrint(c.print), c.want) << c.name;
  }
}

TEST(PrintDistanceTest, DotProductsAndScores) {
  struct Case {
    int32_t dot;
    double distance;
    double score;
  } cases[] = {
      {16129, 0, 1},                        // the same direction
      {16200, 0, 1},                        // rounding past 1 stays at 0
      {0, std::sqrt(2.0), 0},               // orthogonal
      {-16129, 2, 1 - 2 / std::sqrt(2.0)},  // opposite
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(printDistance(c.dot), c.distance, 1e-12) << c.dot;
    EXPECT_NEAR(lookScore(printDistance(c.dot)), c.score, 1e-12) << c.dot;
  }
}

// ---- Merging look and meaning ----

Item itemOf(const std::string& id) {
  Item it;
  it.ID = id;
  return it;
}

LookAlike look(const std::string& id, double score) {
  return LookAlike{itemOf(id), (1 - score) * kSqrt2};
}

SearchHit meaningHit(const std::string& id, double cos, int64_t segment = 0) {
  SearchHit h;
  h.Item = itemOf(id);
  h.Cos = cos;
  h.Score = 123;  // the search's own fused score, never kept
  h.Reasons = {"meaning"};
  h.Segment = segment;
  if (segment) {
    h.SegKind = "frame";
    h.Loc = 12.4;
    h.LocEnd = 13;
    h.Excerpt = "seen";
  }
  return h;
}

TEST(MergeSimilarTest, ScoresReasonsOrderAndLimit) {
  struct Want {
    std::string id;
    double score;
    std::vector<Reason> reasons;
  };
  struct Case {
    std::string name;
    std::vector<LookAlike> looks;
    std::vector<SearchHit> meaning;
    double min = 0;
    int limit = 100;
    std::vector<Want> want;
  } cases[] = {
      {"found both ways gains 0.05",
       {look("B", 0.8)},
       {meaningHit("B", 0.7)},
       0,
       100,
       {{"B", 0.85, {"look", "meaning"}}}},
      {"meaning first, then look: the reasons keep their order",
       {look("B", 0.6)},
       {meaningHit("B", 0.9)},
       0,
       100,
       {{"B", 0.95, {"look", "meaning"}}}},
      {"the queried item never comes back by meaning",
       {look("B", 0.5)},
       {meaningHit("Q", 1.0), meaningHit("C", 0.6)},
       0,
       100,
       {{"C", 0.6, {"meaning"}}, {"B", 0.5, {"look"}}}},
      {"meaning below the minimum is left out",
       {},
       {meaningHit("B", 0.39), meaningHit("C", 0.4)},
       0.4,
       100,
       {{"C", 0.4, {"meaning"}}}},
      {"a meaning hit at 0 has no reason",
       {},
       {meaningHit("B", 0)},
       0,
       100,
       {{"B", 0, {}}}},
      {"equal scores keep the order first seen; the limit cuts",
       {look("B", 0.5), look("C", 0.7), look("D", 0.5)},
       {meaningHit("E", 0.5)},
       0,
       3,
       {{"C", 0.7, {"look"}}, {"B", 0.5, {"look"}}, {"D", 0.5, {"look"}}}},
      {"an item twice takes its best of each",
       {look("B", 0.3), look("B", 0.6)},
       {meaningHit("B", 0.2), meaningHit("B", 0.4)},
       0,
       100,
       {{"B", 0.65, {"look", "meaning"}}}},
  };
  for (const Case& c : cases) {
    std::vector<SearchHit> got =
        mergeSimilar("Q", c.looks, c.meaning, c.min, c.limit);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Item.ID, c.want[i].id) << c.name << " #" << i;
      EXPECT_NEAR(got[i].Score, c.want[i].score, 1e-12) << c.name << " #" << i;
      EXPECT_EQ(got[i].Reasons, c.want[i].reasons) << c.name << " #" << i;
    }
  }
}

// An item seen first by look takes the place of its first meaning hit that
// has one; a later one does not move it.
TEST(MergeSimilarTest, ALookHitTakesThePlaceOfItsMeaningHit) {
  std::vector<SearchHit> got =
      mergeSimilar("Q", {look("B", 0.8)},
                   {meaningHit("B", 0.1, 0), meaningHit("B", 0.2, 42),
                    [] {
                      SearchHit h = meaningHit("B", 0.3, 43);
                      h.Loc = 99;
                      return h;
                    }()},
                   0, 100);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Segment, 42);
  EXPECT_EQ(got[0].SegKind, "frame");
  EXPECT_EQ(got[0].Loc, 12.4);
  EXPECT_EQ(got[0].LocEnd, 13);
  EXPECT_EQ(got[0].Excerpt, "seen");
}

// ---- The segment to search from ----

SegmentVector seg(int64_t id, const std::string& kind, double loc) {
  SegmentVector s;
  s.ID = id;
  s.Kind = kind;
  s.Loc = loc;
  return s;
}

TEST(ChooseSegmentTest, Cases) {
  // As ItemSegments reads them: by kind, place and id.
  const std::vector<SegmentVector> video = {
      seg(1, "frame", 0), seg(2, "frame", 10), seg(3, "frame", 12.4),
      seg(4, "transcript", 12.4)};
  const std::vector<SegmentVector> doc = {seg(5, "chunk", 0),
                                          seg(6, "chunk", 3), seg(7, "page", 1),
                                          seg(8, "page", 2)};
  struct Case {
    std::string name;
    std::vector<SegmentVector> segs;
    bool has_at;
    double at;
    int64_t want;  // 0: none
  } cases[] = {
      {"asked at 12.0: the frame at 12.4", video, true, 12.0, 3},
      {"asked at 11.0: the frame at 10", video, true, 11.0, 2},
      {"asked at 12.4: frame before transcript", video, true, 12.4, 3},
      {"asked before everything: the first by kind", video, true, -1, 1},
      {"no place: the first frame", video, false, 12.0, 1},
      {"a chunk at 0 is never a candidate", {seg(5, "chunk", 0)}, true, 0, 5},
      {"page before chunk at one place", doc, true, 3, 6},
      {"page before chunk", doc, true, 2.4, 8},
      {"no place: page before chunk", doc, false, 0, 7},
      {"a picture's image, asked at a place", {seg(9, "image", 0)}, true, 5, 9},
      {"image before everything",
       {seg(10, "frame", 0), seg(11, "image", 0), seg(12, "page_image", 0)},
       false,
       0,
       11},
      {"page_image before frame",
       {seg(10, "frame", 0), seg(12, "page_image", 0)},
       false,
       0,
       12},
      {"nothing", {}, true, 1, 0},
  };
  for (const Case& c : cases) {
    std::optional<SegmentVector> got = chooseSegment(c.segs, c.has_at, c.at);
    EXPECT_EQ(got ? got->ID : 0, c.want) << c.name;
  }
}

// ---- Look-alikes in a library ----

// A print of n values: cos·e0 + sin·e1, at the angle whose cosine is given.
std::vector<float> print(double cos, size_t n = 768) {
  std::vector<float> v(n);
  v[0] = static_cast<float>(cos);
  v[1] = static_cast<float>(std::sqrt(1 - cos * cos));
  return v;
}

// The distance of print(cos) from print(1).
double distanceAt(double cos) { return std::sqrt(2 - 2 * cos); }

// A one-shot timer that the test fires.
struct FakeTimer {
  struct Armed {
    std::chrono::steady_clock::duration d;
    std::function<void()> fn;
    bool disarmed = false;
  };
  std::vector<Armed> armed;

  PrintsAfterFunc Func() {
    return [this](std::chrono::steady_clock::duration d,
                  std::function<void()> fn) {
      armed.push_back(Armed{d, std::move(fn)});
      const size_t i = armed.size() - 1;
      return std::function<void()>([this, i] { armed[i].disarmed = true; });
    };
  }
  // The armed functions not disarmed.
  int live() const {
    int n = 0;
    for (const Armed& a : armed) n += !a.disarmed;
    return n;
  }
};

class SimilarTest : public fixture::NotesTest {
 protected:
  void SetUp() override {
    NotesTest::SetUp();
    if (!lib_) return;
    Prints& p = internal::Indexes(*lib_).prints;
    std::lock_guard lock(p.mu);
    p.after = timer_.Func();
  }

  // Inserts item id with a feature print (none when empty).
  void add(const std::string& id, const std::vector<float>& fp) {
    item(id);
    if (!fp.empty()) setPrint(id, fp);
  }

  void setPrint(const std::string& id, const std::vector<float>& fp) {
    auto r = SetVision(*lib_, kCtx, id, Vision{.FeaturePrint = fp});
    ASSERT_TRUE(r) << r.error().Message();
  }

  std::vector<LookAlike> lookAlikes(const std::string& id, int limit,
                                    double max = 1, bool want_print = true) {
    auto r = LookAlikes(*lib_, kCtx, id, limit, max);
    EXPECT_TRUE(r) << r.error().Message();
    if (!r) return {};
    EXPECT_EQ(r->second, want_print) << id;
    return r->first;
  }

  static std::vector<std::string> ids(const std::vector<LookAlike>& l) {
    std::vector<std::string> out;
    for (const LookAlike& a : l) out.push_back(a.Item.ID);
    return out;
  }
  static std::vector<std::string> ids(const SearchResult& r) {
    std::vector<std::string> out;
    for (const SearchHit& h : r.Hits) out.push_back(h.Item.ID);
    return out;
  }

  int64_t reads() { return PrintsReads(*lib_); }

  FakeTimer timer_;
};

TEST_F(SimilarTest, NearestFirstLeavingOutTheItemTrashAndArchive) {
  add("Q", print(1));
  add("far", print(0.6));
  add("near", print(0.9));
  add("twin2", print(0.8));
  add("twin1", print(0.8));
  add("trashed", print(0.99));
  add("archived", print(0.98));
  add("unrelated", print(0));  // distance √2: beyond the cap
  add("bare", {});
  exec("UPDATE items SET deleted_at = 1 WHERE id = 'trashed'");
  exec("UPDATE items SET archived_at = 1 WHERE id = 'archived'");

  std::vector<LookAlike> got = lookAlikes("Q", 0);
  // Equal distances come by row id: twin2 was added first.
  EXPECT_EQ(ids(got),
            (std::vector<std::string>{"near", "twin2", "twin1", "far"}));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_NEAR(got[0].Distance, distanceAt(0.9), 0.01);
  EXPECT_EQ(got[1].Distance, got[2].Distance);
  EXPECT_NEAR(got[3].Distance, distanceAt(0.6), 0.01);

  EXPECT_EQ(ids(lookAlikes("Q", 2)),
            (std::vector<std::string>{"near", "twin2"}));
  EXPECT_EQ(ids(lookAlikes("Q", 0, 0.5)), (std::vector<std::string>{"near"}));
  EXPECT_TRUE(lookAlikes("bare", 0, 1, false).empty());
  EXPECT_TRUE(lookAlikes("nobody", 0, 1, false).empty());
}

// With a limit, items are read limit + 16 rows at a time; rows that drop out
// make it read on.
TEST_F(SimilarTest, RowsThatDropOutAreMadeUpFromFurtherOn) {
  add("Q", print(1));
  for (int i = 0; i < 40; ++i) {
    std::string id = "gone" + std::to_string(i);
    add(id, print(0.99 - i * 0.001));
    exec("UPDATE items SET deleted_at = 1 WHERE id = ?", {sqlitedb::Value(id)});
  }
  add("kept", print(0.7));
  EXPECT_EQ(ids(lookAlikes("Q", 1)), (std::vector<std::string>{"kept"}));
}

TEST_F(SimilarTest, TheCacheLoadsOnceAndAgainAfterAVisionWrite) {
  add("Q", print(1));
  add("B", print(0.9));
  add("C", {});
  EXPECT_EQ(reads(), 0);
  EXPECT_EQ(ids(lookAlikes("Q", 0)), (std::vector<std::string>{"B"}));
  EXPECT_EQ(ids(lookAlikes("Q", 0)), (std::vector<std::string>{"B"}));
  EXPECT_EQ(reads(), 1);
  // An empty print finds nothing and leaves the cache as it is.
  auto none = LookAlikesOf(*lib_, kCtx, {}, "", 0, 1);
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(ids(lookAlikes("Q", 0)), (std::vector<std::string>{"B"}));
  EXPECT_EQ(reads(), 1);

  // A new print is found by the next query, without waiting for the drop.
  setPrint("C", print(0.95));
  EXPECT_EQ(ids(lookAlikes("Q", 0)), (std::vector<std::string>{"C", "B"}));
  EXPECT_EQ(reads(), 2);
}

TEST_F(SimilarTest, APrintOfAnotherLengthReloadsWithPrintsOfThatLength) {
  add("Q", print(1));
  add("B", print(0.9));
  add("S", print(0.9, 512));
  EXPECT_EQ(ids(lookAlikes("Q", 0)), (std::vector<std::string>{"B"}));
  auto small = LookAlikesOf(*lib_, kCtx, print(1, 512), "", 0, 1);
  ASSERT_TRUE(small) << small.error().Message();
  EXPECT_EQ(ids(*small), (std::vector<std::string>{"S"}));
  EXPECT_EQ(reads(), 2);
  EXPECT_EQ(ids(lookAlikes("Q", 0)), (std::vector<std::string>{"B"}));
  EXPECT_EQ(reads(), 3);
}

TEST_F(SimilarTest, TheCacheIsDroppedWhenItsIdleTimerFires) {
  add("Q", print(1));
  add("B", print(0.9));
  lookAlikes("Q", 0);
  ASSERT_EQ(timer_.armed.size(), 1u);
  EXPECT_EQ(timer_.armed[0].d, std::chrono::minutes(5));

  // Each use arms the drop afresh in place of the one before.
  lookAlikes("Q", 0);
  ASSERT_EQ(timer_.armed.size(), 2u);
  EXPECT_TRUE(timer_.armed[0].disarmed);
  EXPECT_EQ(timer_.live(), 1);
  EXPECT_EQ(reads(), 1);

  // A drop disarmed while it was starting leaves the cache alone.
  timer_.armed[0].fn();
  lookAlikes("Q", 0);
  EXPECT_EQ(reads(), 1);

  timer_.armed.back().fn();
  {
    Prints& p = internal::Indexes(*lib_).prints;
    std::lock_guard lock(p.mu);
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(p.rids.empty());
    EXPECT_TRUE(p.q.empty());
    EXPECT_FALSE(p.idle);
  }
  EXPECT_EQ(ids(lookAlikes("Q", 0)), (std::vector<std::string>{"B"}));
  EXPECT_EQ(reads(), 2);
}

TEST_F(SimilarTest, AFailedLoadLeavesTheCacheEmpty) {
  add("Q", print(1));
  add("B", print(0.9));
  lookAlikes("Q", 0);

  // A cancelled load.
  auto [done, cancel] = core::WithCancel(kCtx);
  cancel();
  changedPrints(*lib_);
  auto r = LookAlikesOf(*lib_, done, print(1), "", 0, 1);
  EXPECT_FALSE(r);
  {
    Prints& p = internal::Indexes(*lib_).prints;
    std::lock_guard lock(p.mu);
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(p.rids.empty());
  }
  EXPECT_EQ(ids(lookAlikes("Q", 0)), (std::vector<std::string>{"B"}));
  EXPECT_EQ(reads(), 2);

  // A failed read is labelled.
  changedPrints(*lib_);
  exec("DROP TABLE vision");
  r = LookAlikesOf(*lib_, kCtx, print(1), "", 0, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("look-alikes: ", 0), 0u)
      << r.error().Message();
}

// Without a timer put in by a test the cache's drop runs on a thread of its
// own, which the library's close stops.
TEST_F(SimilarTest, TheRealIdleTimerIsStoppedWithTheLibrary) {
  {
    Prints& p = internal::Indexes(*lib_).prints;
    std::lock_guard lock(p.mu);
    p.after = nullptr;
  }
  add("Q", print(1));
  add("B", print(0.9));
  EXPECT_EQ(ids(lookAlikes("Q", 0)), (std::vector<std::string>{"B"}));
  Prints& p = internal::Indexes(*lib_).prints;
  std::lock_guard lock(p.mu);
  EXPECT_TRUE(p.timer);
  EXPECT_TRUE(p.idle);
}

// ---- Similar items ----

// A meaning vector of its own for each seed, of unit length.
std::vector<float> meaningVec(int seed) {
  std::vector<float> v(kSegmentDim);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = std::sin(0.37f * (i + 1) * (seed + 1));
  }
  search::UnitLength(v);
  return v;
}

Segment segment(const std::string& kind, double loc, int seed) {
  Segment s;
  s.Kind = kind;
  s.Modality = kind == "frame" ? 0 : 1;
  s.Loc = loc;
  s.Vector = meaningVec(seed);
  return s;
}

TEST_F(SimilarTest, NothingToSearchFrom) {
  add("Q", {});
  add("B", print(1));
  auto r = SimilarItems(*lib_, kCtx, SimilarRequest{.ID = "Q"});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(r->second);
  EXPECT_TRUE(r->first.Hits.empty());
}

TEST_F(SimilarTest, APrintAloneGivesLookHitsWithinTheCap) {
  add("Q", print(1));
  add("B", print(0.9));
  add("C", print(0.6));
  add("D", print(0.1));  // beyond distance 1
  for (const auto& [min, want] :
       std::vector<std::pair<double, std::vector<std::string>>>{{0, {"B", "C"}},
                                                                {0.5, {"B"}}}) {
    auto r = SimilarItems(*lib_, kCtx, SimilarRequest{.ID = "Q", .Min = min});
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_TRUE(r->second);
    EXPECT_EQ(ids(r->first), want) << min;
    for (const SearchHit& h : r->first.Hits) {
      EXPECT_EQ(h.Reasons, (std::vector<Reason>{"look"}));
      EXPECT_GE(h.Score, 1 - 1 / kSqrt2);
      EXPECT_GE(h.Score, min);
    }
  }
  auto r = SimilarItems(*lib_, kCtx, SimilarRequest{.ID = "Q"});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->first.Hits.size(), 2u);
  EXPECT_NEAR(r->first.Hits[0].Score, lookScore(distanceAt(0.9)), 0.01);

  // No limit gives at most 100; a limit cuts.
  for (int n = 0; n < 101; ++n) item("many" + std::to_string(n));
  exec(
      "INSERT INTO vision (item_rid, feature_print, updated_at) SELECT rid, "
      "?, 0 FROM items WHERE id LIKE 'many%'",
      {sqlitedb::Value(search::EncodeF16(print(0.7)))});
  changedPrints(*lib_);
  for (const auto& [limit, want] :
       std::vector<std::pair<int, size_t>>{{0, 100}, {-1, 100}, {3, 3}}) {
    r = SimilarItems(*lib_, kCtx, SimilarRequest{.ID = "Q", .Limit = limit});
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->first.Hits.size(), want) << limit;
  }
}

// A video asked at a time point searches from the frame nearest before it;
// an item found both by look and by meaning ranks first with both reasons.
TEST_F(SimilarTest, AVideoSearchesFromTheFrameAtItsTimePoint) {
  add("Q", print(1));
  add("B", print(0.8));
  add("C", {});
  auto r =
      SetSegments(*lib_, kCtx, "Q", {"frame", "transcript"}, "emb/r1",
                  {segment("frame", 0, 1), segment("frame", 10, 2),
                   segment("frame", 12.4, 3), segment("transcript", 12.4, 4)});
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_TRUE(SetSegments(*lib_, kCtx, "B", {"chunk"}, "emb/r1",
                          {segment("chunk", 2, 3)}));
  ASSERT_TRUE(SetSegments(*lib_, kCtx, "C", {"chunk"}, "emb/r1",
                          {segment("chunk", 2, 2)}));
  // Unrelated items, so that a match stands out of the library's scores.
  for (int n = 0; n < 40; ++n) {
    std::string id = "other" + std::to_string(n);
    add(id, {});
    ASSERT_TRUE(SetSegments(*lib_, kCtx, id, {"chunk"}, "emb/r1",
                            {segment("chunk", 2, 100 + n)}));
  }

  auto at12 = SimilarItems(
      *lib_, kCtx, SimilarRequest{.ID = "Q", .At = 12.0, .HasAt = true});
  ASSERT_TRUE(at12) << at12.error().Message();
  EXPECT_TRUE(at12->second);
  ASSERT_FALSE(at12->first.Hits.empty());
  const SearchHit& b = at12->first.Hits[0];
  EXPECT_EQ(b.Item.ID, "B");
  EXPECT_EQ(b.Reasons, (std::vector<Reason>{"look", "meaning"}));
  // Its cosine is about 1, above its look score, raised by 0.05.
  EXPECT_NEAR(b.Score, 1.05, 0.02);
  EXPECT_NE(b.Segment, 0);  // the meaning hit's place, on the look hit
  EXPECT_EQ(b.SegKind, "chunk");
  for (const SearchHit& h : at12->first.Hits) EXPECT_NE(h.Item.ID, "Q");

  auto at11 = SimilarItems(
      *lib_, kCtx, SimilarRequest{.ID = "Q", .At = 11.0, .HasAt = true});
  ASSERT_TRUE(at11) << at11.error().Message();
  ASSERT_FALSE(at11->first.Hits.empty());
  EXPECT_EQ(at11->first.Hits[0].Item.ID, "C");
  EXPECT_EQ(at11->first.Hits[0].Reasons, (std::vector<Reason>{"meaning"}));
  for (const SearchHit& h : at11->first.Hits) EXPECT_NE(h.Item.ID, "Q");

  // Similar is the request with an id and a limit alone.
  auto plain = Similar(*lib_, kCtx, "Q", 1);
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_EQ(ids(plain->first), (std::vector<std::string>{"B"}));
}

}  // namespace
}  // namespace lumbra::library
