#include "search/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "search/dot.h"
#include "search/text.h"
#include "search/vecbytes.h"
#include "store/sqlitedb/conn.h"
#include "testutil/testutil.h"

namespace lumbra::search {
namespace {

namespace sqlitedb = store::sqlitedb;

const core::Time kNow = core::Time(std::chrono::seconds(1'714'521'600));

WordMatch Words(int32_t item, double coverage) {
  WordMatch w;
  w.Item = item;
  w.Coverage = coverage;
  return w;
}

Meaning Z(int32_t item, double z) { return Meaning{item, 0, 0, z, 0}; }

std::vector<int32_t> Items(const std::vector<Hit>& hits) {
  std::vector<int32_t> out;
  for (const Hit& h : hits) out.push_back(h.Item);
  return out;
}

const Hit* Find(const std::vector<Hit>& hits, int32_t item) {
  for (const Hit& h : hits) {
    if (h.Item == item) return &h;
  }
  return nullptr;
}

// --- Fusion ---------------------------------------------------------------

TEST(FuseColorsTest, MeaningOnlyGivesTheItemsAtTheGate) {
  BestTable best = {{1, Z(1, 3)}, {2, Z(2, 2.5)}, {3, Z(3, 2.4999)},
                    {4, Z(4, -1)}, {5, Z(5, 7)}};
  std::vector<Hit> hits =
      FuseColors(best, {}, nullptr, Params{}, nullptr, 0, Parsed{});
  EXPECT_EQ(Items(hits), (std::vector<int32_t>{5, 1, 2}));
  for (const Hit& h : hits) {
    EXPECT_DOUBLE_EQ(h.Score, h.Meaning->Z);
    EXPECT_TRUE(h.UseMeaning);
  }
}

TEST(FuseColorsTest, GatesAndScores) {
  struct Case {
    const char* name;
    std::optional<double> z;         // meaning z, when there is meaning
    std::optional<double> coverage;  // keyword coverage, when matched
    double color;
    bool lookup;
    bool hit;
    double score;
  };
  const Case cases[] = {
      {"coverage 0.4 and z 2 pass no gate", 2.0, 0.4, 0, false, false, 0},
      {"coverage 0.5 passes", std::nullopt, 0.5, 0, false, true,
       2 * std::pow(0.5, 1.5)},
      {"coverage just under 0.5 passes", std::nullopt, 0.4999999995, 0, false,
       true, 2 * std::pow(0.4999999995, 1.5)},
      {"z 3 and full coverage", 3.0, 1.0, 0, false, true, 5},
      {"the same in a lookup", 3.0, 1.0, 0, true, true, 5.5},
      {"a negative z adds nothing", -3.0, 1.0, 0, false, true, 2},
      {"colour at its gate", std::nullopt, std::nullopt, 0.35, false, true,
       0.35 * 2.5},
      {"colour below its gate", std::nullopt, std::nullopt, 0.3, false, false,
       0},
      {"a weak colour adds to a word hit", std::nullopt, 1.0, 0.2, false, true,
       2 + 0.2 * 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BestTable best;
    if (c.z) best[7] = Z(7, *c.z);
    std::vector<WordMatch> words;
    if (c.coverage) words.push_back(Words(7, *c.coverage));
    ColorScores colors;
    if (c.color > 0) colors[7] = c.color;
    Parsed parsed;
    parsed.Lookup = c.lookup;
    std::vector<Hit> hits =
        FuseColors(best, words, &colors, Params{}, nullptr, 0, parsed);
    ASSERT_EQ(hits.size(), c.hit ? 1u : 0u);
    if (c.hit) {
      EXPECT_NEAR(hits[0].Score, c.score, 1e-12);
      EXPECT_DOUBLE_EQ(hits[0].Color, c.color);
    }
  }
}

TEST(FuseColorsTest, WorkedScores) {
  BestTable best = {{1, Z(1, 3)}};
  std::vector<WordMatch> words = {Words(1, 1), Words(2, 0.5)};
  Parsed plain;
  std::vector<Hit> hits =
      FuseColors(best, words, nullptr, Params{}, nullptr, 0, plain);
  ASSERT_EQ(Items(hits), (std::vector<int32_t>{1, 2}));
  EXPECT_DOUBLE_EQ(hits[0].Score, 5);
  EXPECT_NEAR(hits[1].Score, 0.707, 0.0005);
  Parsed lookup;
  lookup.Lookup = true;
  hits = FuseColors(best, {Words(1, 1)}, nullptr, Params{}, nullptr, 0, lookup);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_DOUBLE_EQ(hits[0].Score, 5.5);
}

TEST(FuseColorsTest, UseMeaning) {
  // Shown when it reaches the gate or when there are no words.
  BestTable best = {{1, Z(1, 2.6)}, {2, Z(2, 1)}, {3, Z(3, 3)}};
  std::vector<WordMatch> words = {Words(1, 1), Words(2, 1)};
  std::vector<Hit> hits =
      FuseColors(best, words, nullptr, Params{}, nullptr, 0, Parsed{});
  EXPECT_TRUE(Find(hits, 1)->UseMeaning);
  EXPECT_FALSE(Find(hits, 2)->UseMeaning);
  EXPECT_TRUE(Find(hits, 3)->UseMeaning);
}

TEST(FuseColorsTest, RareWordsPutMiddlingMeaningBelow) {
  struct Case {
    const char* name;
    int full;          // items covering every word
    double lone_z;     // z of the item found by meaning alone
    bool lone_first;   // that item ranks first
  };
  const Case cases[] = {
      {"three word hits, z 3.5 goes below", 3, 3.5, false},
      {"three word hits, z 4 keeps its place", 3, 4, true},
      {"eleven word hits move nothing", 11, 3.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WordMatch> words;
    BestTable best;
    for (int i = 0; i < c.full; ++i) words.push_back(Words(10 + i, 1));
    best[99] = Z(99, c.lone_z);  // scores more than any word hit (2)
    std::vector<Hit> hits =
        FuseColors(best, words, nullptr, Params{}, nullptr, 0, Parsed{});
    ASSERT_EQ(hits.size(), static_cast<size_t>(c.full) + 1);
    EXPECT_EQ(hits.front().Item == 99, c.lone_first);
    EXPECT_EQ(hits.back().Item == 99, !c.lone_first);
  }
}

TEST(FuseColorsTest, RareWordsSpareColourAndWordHits) {
  std::vector<WordMatch> words = {Words(1, 1), Words(2, 0.6)};
  BestTable best = {{2, Z(2, 3)}};
  ColorScores colors = {{3, 0.9}};
  std::vector<Hit> hits =
      FuseColors(best, words, &colors, Params{}, nullptr, 0, Parsed{});
  for (const Hit& h : hits) EXPECT_FALSE(h.below) << h.Item;
  EXPECT_EQ(Items(hits), (std::vector<int32_t>{2, 3, 1}));
}

TEST(FuseColorsTest, EqualScoresByItemAndLimit) {
  BestTable best = {{9, Z(9, 3)}, {4, Z(4, 3)}, {6, Z(6, 3)}, {5, Z(5, 4)}};
  EXPECT_EQ(Items(FuseColors(best, {}, nullptr, Params{}, nullptr, 0,
                             Parsed{})),
            (std::vector<int32_t>{5, 4, 6, 9}));
  EXPECT_EQ(Items(FuseColors(best, {}, nullptr, Params{}, nullptr, 2,
                             Parsed{})),
            (std::vector<int32_t>{5, 4}));
}

TEST(FuseColorsTest, KindBonusForHintedKinds) {
  BestTable best = {{1, Z(1, 3)}, {2, Z(2, 3)}};
  auto kind = [](int32_t item) {
    return std::string(item == 2 ? "video" : "image");
  };
  Parsed parsed;
  parsed.Hints["video"] = true;
  std::vector<Hit> hits =
      FuseColors(best, {}, nullptr, Params{}, kind, 0, parsed);
  EXPECT_DOUBLE_EQ(Find(hits, 2)->Score, 4);
  EXPECT_DOUBLE_EQ(Find(hits, 1)->Score, 3);
  // No hints: no bonus.
  hits = FuseColors(best, {}, nullptr, Params{}, kind, 0, Parsed{});
  EXPECT_DOUBLE_EQ(Find(hits, 2)->Score, 3);
}

// --- Meaning evidence -----------------------------------------------------

// Four rows of two items in two dimensions: item 1 rows 0 (image) and 1
// (text), item 2 rows 2 (text, deleted) and 3 (image).
Index SmallIndex() {
  Index index = NewIndex(2, Storage::kF32, 4);
  EXPECT_TRUE(index.Append(10, 1, Modality::kImage, true, std::vector<float>{1, 0}));
  EXPECT_TRUE(index.Append(11, 1, Modality::kText, true, std::vector<float>{0, 1}));
  EXPECT_TRUE(index.Append(20, 2, Modality::kText, true, std::vector<float>{1, 1}));
  EXPECT_TRUE(index.Append(21, 2, Modality::kImage, true, std::vector<float>{1, 1}));
  return index;
}

TEST(BestPerItemTest, KeepsTheHighestZAndTheFirstOfEquals) {
  Index index = SmallIndex();
  Scale scale;
  scale.Mean = {0.1, 0.3, 0};
  scale.Dev = 0.1;
  BestTable best;
  // Row 0: z (0.5 − 0.1) / 0.1 = 4; row 1: (0.7 − 0.3) / 0.1 = 4, later: loses.
  BestPerItem(index, {{0, 0.5f}, {1, 0.7f}, {3, 0.2f}}, best, scale);
  ASSERT_EQ(best.size(), 2u);
  EXPECT_EQ(best[1].Row, 0);
  EXPECT_EQ(best[1].Seg, 10);
  EXPECT_NEAR(best[1].Z, 4, 1e-6);
  EXPECT_NEAR(best[1].Cos, 0.5, 1e-7);
  EXPECT_EQ(best[2].Row, 3);
  BestPerItem(index, {{1, 0.9f}}, best, scale);
  EXPECT_EQ(best[1].Row, 1);  // strictly higher: replaces
}

TEST(AddCoarseTest, WordItemsGetTheirBestLiveRow) {
  Index index = SmallIndex();
  index.Delete(2);
  ItemRows rows = NewItemRows(index);
  Scale scale;
  std::vector<float> scores = {0.2f, 0.4f, 0.9f, 0.1f};
  BestTable best = {{3, Z(3, 5)}};
  AddCoarse(index, rows, scores, {Words(1, 1), Words(2, 1), Words(3, 1)}, best,
            scale);
  EXPECT_EQ(best[1].Row, 1);  // 0.4 beats 0.2
  EXPECT_EQ(best[2].Row, 3);  // the deleted row 2 is skipped
  EXPECT_NEAR(best[2].Cos, 0.1, 1e-7);
  EXPECT_EQ(best[3], Z(3, 5));  // an entry already there stays

  index.Delete(3);
  BestTable none;
  AddCoarse(index, NewItemRows(index), scores, {Words(2, 1)}, none, scale);
  EXPECT_TRUE(none.empty());  // only deleted rows: no entry
}

TEST(RerankTest, ScoresFullVectorsAndZerosForMissingOnes) {
  Engine e;
  e.FineDim = 2;
  std::vector<int32_t> asked;
  e.Fine = [&](const core::Context&, std::span<const int32_t> rows,
               std::span<const std::span<float>> dst) -> core::Result<void> {
    asked.assign(rows.begin(), rows.end());
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] == 5) continue;  // no stored vector
      dst[i][0] = 1;
      dst[i][1] = static_cast<float>(rows[i]);
    }
    return {};
  };
  auto got = e.rerank(core::Context::Background(),
                      std::vector<float>{3, 4, 100}, {{2, 9}, {5, 9}});
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(asked, (std::vector<int32_t>{2, 5}));
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].Row, 2);
  EXPECT_NEAR((*got)[0].Score, 0.6 + 0.8 * 2, 1e-6);
  EXPECT_EQ((*got)[1].Score, 0);
}

// --- The whole pipeline ---------------------------------------------------

constexpr int kDim = 64;

std::vector<float> Unit(std::vector<float> v) {
  UnitLength(v);
  return v;
}

std::vector<float> Axis(int i) {
  std::vector<float> v(kDim, 0);
  v[static_cast<size_t>(i)] = 1;
  return v;
}

// A library of 300 items with one random segment each (items 1-300, images
// and texts in turn), two items close to the query (1001 text, 1002 image),
// an items table of their row ids and a full-text index where items 1-150
// hold "apple".
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = sqlitedb::Conn::Open(dir_.Join("lib.db"), false);
    ASSERT_TRUE(c.has_value()) << c.error().Message();
    conn_ = std::move(*c);
    db_ = std::make_unique<ConnDB>(*conn_);
    ASSERT_TRUE(conn_->Exec(ctx_,
                            "CREATE VIRTUAL TABLE items_fts USING fts5("
                            "name, tags, note, source, body, content = '', "
                            "contentless_delete = 1, "
                            "tokenize = 'unicode61 remove_diacritics 2')"));
    ASSERT_TRUE(conn_->Exec(ctx_, "CREATE TABLE items (rid INTEGER PRIMARY KEY)"));
    std::mt19937 rng(7);
    std::normal_distribution<float> normal;
    for (int item = 1; item <= 300; ++item) {
      std::vector<float> v(kDim);
      for (float& x : v) x = normal(rng);
      Add(item, item % 2 ? Modality::kImage : Modality::kText, Unit(v));
      ASSERT_TRUE(conn_->Exec(ctx_, "INSERT INTO items (rid) VALUES (?)",
                              {int64_t{item}}));
      if (item <= 150) {
        ASSERT_TRUE(conn_->Exec(
            ctx_, "INSERT INTO items_fts (rowid, name) VALUES (?, ?)",
            {int64_t{item} * 16, SegmentBigrams("apple")}));
      }
    }
    std::vector<float> near = Axis(0);
    near[1] = 0.1f;
    Add(1001, Modality::kText, Unit(near));
    Add(1002, Modality::kImage, Unit(near));
    for (int64_t item : {1001, 1002}) {
      ASSERT_TRUE(
          conn_->Exec(ctx_, "INSERT INTO items (rid) VALUES (?)", {item}));
    }
    for (int i = 0; i < 40; ++i) {
      sample_.Mod.push_back(index_.Mod(static_cast<size_t>(i)));
      sample_.Weight.push_back(1);
      ASSERT_TRUE(sample_.Vecs.Append(vectors_[static_cast<size_t>(i)]));
    }
    rows_ = NewItemRows(index_);
  }

  void Add(int32_t item, Modality mod, std::vector<float> v) {
    ASSERT_TRUE(index_.Append(1000 + item, static_cast<uint32_t>(item), mod,
                              true, v));
    vectors_.push_back(std::move(v));
  }

  Engine MakeEngine() {
    Engine e;
    e.DB = db_.get();
    e.Index = &index_;
    e.Rows = &rows_;
    e.Workers = 2;
    return e;
  }

  // Gives the engine the fine stage, reading the rows' own vectors.
  void WithFine(Engine& e) {
    e.FineDim = kDim;
    e.Sample = &sample_;
    e.Fine = [this](const core::Context&, std::span<const int32_t> rows,
                    std::span<const std::span<float>> dst) -> core::Result<void> {
      for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<float>& v = vectors_[static_cast<size_t>(rows[i])];
        std::copy(v.begin(), v.end(), dst[i].begin());
      }
      return {};
    };
  }

  Request Ask(std::string_view text, std::vector<float> vector = {}) {
    Request r;
    r.Parsed = Parse(text, kNow, "");
    r.Vector = std::move(vector);
    return r;
  }

  testutil::TempDir dir_;
  core::Context ctx_ = core::Context::Background();
  std::unique_ptr<sqlitedb::Conn> conn_;
  std::unique_ptr<DB> db_;
  Index index_ = NewIndex(kDim, Storage::kF32, 400);
  ItemRows rows_;
  Sample sample_{Matrix(kDim, Storage::kF32), {}, {}};
  std::vector<std::vector<float>> vectors_;
};

TEST_F(EngineTest, VectorOnlyGivesExactlyTheItemsAtTheGate) {
  for (bool fine : {false, true}) {
    SCOPED_TRACE(fine ? "with the fine stage" : "coarse only");
    Engine e = MakeEngine();
    if (fine) WithFine(e);
    Timings timings;
    Request req = Ask("", Axis(0));
    req.Limit = 1000;
    auto got = e.Search(ctx_, req, timings);
    ASSERT_TRUE(got) << got.error().Message();

    // The z-score of every item's best row, on the scale of this query.
    std::vector<float> q = Axis(0);
    Scale scale;
    if (fine) {
      scale = sample_.Scale(q);
    } else {
      Stats stats;
      for (size_t r = 0; r < index_.Rows(); ++r) {
        stats.Add(index_.Mod(r), DotF32(q, vectors_[r]));
      }
      scale = stats.Scale();
    }
    std::set<int32_t> want;
    for (size_t r = 0; r < index_.Rows(); ++r) {
      if (scale.Z(index_.Mod(r), DotF32(q, vectors_[r])) >= 2.5) {
        want.insert(static_cast<int32_t>(index_.Item(r)));
      }
    }
    std::set<int32_t> items;
    for (const Hit& h : got->Hits) {
      items.insert(h.Item);
      ASSERT_TRUE(h.Meaning);
      EXPECT_NEAR(h.Score, h.Meaning->Z, 1e-9);
      EXPECT_NEAR(h.Meaning->Z,
                  scale.Z(index_.Mod(static_cast<size_t>(h.Meaning->Row)),
                          h.Meaning->Cos),
                  1e-3);
    }
    EXPECT_TRUE(want.contains(1001) && want.contains(1002));
    EXPECT_EQ(items, want);
    EXPECT_EQ(got->Total, static_cast<int>(want.size()));
    EXPECT_TRUE(timings.contains("scan"));
    EXPECT_EQ(timings.contains("rerank"), fine);
    EXPECT_EQ(timings.contains("fine-scale"), fine);
    EXPECT_FALSE(timings.contains("words"));
    EXPECT_TRUE(timings.contains("fuse") && timings.contains("total"));
  }
}

TEST_F(EngineTest, LimitZeroGivesAHundredAndTotalCountsAll) {
  Engine e = MakeEngine();
  Timings timings;
  auto got = e.Search(ctx_, Ask("apple"), timings);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Hits.size(), 100u);
  EXPECT_EQ(got->Total, 150);
  EXPECT_EQ(got->Words, 150);
  EXPECT_TRUE(timings.contains("words"));
  EXPECT_FALSE(timings.contains("scan"));
  // Equal scores: ascending row ids.
  EXPECT_EQ(got->Hits.front().Item, 1);
  EXPECT_EQ(got->Hits.back().Item, 100);
}

TEST_F(EngineTest, WordHitsCarryTheirCoarseMeaning) {
  Engine e = MakeEngine();
  Timings timings;
  Request req = Ask("apple", Axis(0));
  req.Limit = 1000;
  auto got = e.Search(ctx_, req, timings);
  ASSERT_TRUE(got) << got.error().Message();
  for (int32_t item = 1; item <= 150; ++item) {
    const Hit* h = Find(got->Hits, item);
    ASSERT_NE(h, nullptr) << item;
    ASSERT_TRUE(h->Meaning) << item;
    EXPECT_NEAR(h->Meaning->Cos, DotF32(Axis(0), vectors_[item - 1]), 1e-5);
  }
}

TEST_F(EngineTest, ScopeAndLiveHoldForEveryKindOfEvidence) {
  Engine e = MakeEngine();
  e.Live = [](int32_t item) { return item != 7 && item != 1001; };
  Timings timings;
  Request req = Ask("apple", Axis(0));
  req.Restrict = Restrict{"SELECT rid FROM items WHERE rid < ? OR rid > 1000",
                          {int64_t{50}}};
  req.Colors = ColorScores{{7, 1.0}, {8, 1.0}, {60, 1.0}};
  req.Limit = 1000;
  auto got = e.Search(ctx_, req, timings);
  ASSERT_TRUE(got) << got.error().Message();
  std::set<int32_t> items;
  for (const Hit& h : got->Hits) items.insert(h.Item);
  EXPECT_FALSE(items.contains(7));     // refused by Live: words, colour
  EXPECT_FALSE(items.contains(1001));  // refused by Live: meaning
  EXPECT_FALSE(items.contains(60));    // outside the scope: colour
  EXPECT_FALSE(items.contains(120));   // outside the scope: words
  EXPECT_TRUE(items.contains(8));
  EXPECT_TRUE(items.contains(1002));
  EXPECT_EQ(got->Words, 48);  // 1-49 without 7
  EXPECT_TRUE(timings.contains("filter"));
}

TEST_F(EngineTest, AScopeOfNothingGivesNoHits) {
  Engine e = MakeEngine();
  Timings timings;
  Request req = Ask("apple", Axis(0));
  req.Restrict = Restrict{"SELECT rid FROM items WHERE rid < 0", {}};
  auto got = e.Search(ctx_, req, timings);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(got->Hits.empty());
  EXPECT_EQ(got->Total, 0);
}

TEST_F(EngineTest, AskingForWhatIsSaidRaisesTextByOneZ) {
  for (bool fine : {false, true}) {
    SCOPED_TRACE(fine ? "with the fine stage" : "coarse only");
    Engine e = MakeEngine();
    if (fine) WithFine(e);
    Timings timings;
    auto plain = e.Search(ctx_, Ask("", Axis(0)), timings);
    auto said = e.Search(ctx_, Ask("the part about", Axis(0)), timings);
    ASSERT_TRUE(plain && said);
    const Hit* text0 = Find(plain->Hits, 1001);
    const Hit* text1 = Find(said->Hits, 1001);
    const Hit* image0 = Find(plain->Hits, 1002);
    const Hit* image1 = Find(said->Hits, 1002);
    ASSERT_TRUE(text0 && text1 && image0 && image1);
    EXPECT_NEAR(text1->Meaning->Z - text0->Meaning->Z, 1, 1e-9);
    EXPECT_NEAR(image1->Meaning->Z, image0->Meaning->Z, 1e-9);
  }
}

TEST_F(EngineTest, AShortVectorIsRefused) {
  Engine e = MakeEngine();
  Timings timings;
  EXPECT_FALSE(e.Search(ctx_, Ask("", std::vector<float>(kDim - 1, 1)), timings));
  WithFine(e);
  e.FineDim = kDim + 1;
  EXPECT_FALSE(e.Search(ctx_, Ask("", Axis(0)), timings));
}

// A database whose keyword queries wait until their context is cancelled.
class StuckDB : public DB {
 public:
  core::Result<DBRows> Rows(const core::Context& ctx, std::string_view,
                            const sqlitedb::Args&) override {
    started = true;
    bool cancelled = ctx.WaitFor(std::chrono::seconds(30));
    finished = true;
    if (!cancelled) return DBRows{};
    return core::Fail(*ctx.Err());
  }
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
};

TEST_F(EngineTest, AFineFailureCancelsAndJoinsTheWords) {
  Engine e = MakeEngine();
  WithFine(e);
  StuckDB stuck;
  e.DB = &stuck;
  const core::Error broken = core::Error::Sentinel("vectors unreadable");
  e.Fine = [&](const core::Context&, std::span<const int32_t>,
               std::span<const std::span<float>>) -> core::Result<void> {
    return core::Fail(broken);
  };
  Timings timings;
  auto got = e.Search(ctx_, Ask("apple", Axis(0)), timings);
  ASSERT_FALSE(got);
  EXPECT_TRUE(core::Is(got.error(), broken));
  EXPECT_TRUE(stuck.finished);  // the words task ended before Search returned
  EXPECT_TRUE(timings.contains("scan"));
  EXPECT_FALSE(timings.contains("words"));
}

TEST_F(EngineTest, AWordsFailureEndsTheSearch) {
  Engine e = MakeEngine();
  auto [ctx, cancel] = core::WithCancel(ctx_);
  cancel();
  StuckDB stuck;
  e.DB = &stuck;
  Timings timings;
  auto got = e.Search(ctx, Ask("apple"), timings);
  EXPECT_FALSE(got);
}

}  // namespace
}  // namespace lumbra::search
