#include "library/derived/vector_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "library/derived/segments.h"
#include "library/derived/vectors.h"
#include "library/derived/vectors_internal.h"
#include "library/library_internal.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "search/vecbytes.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using fixture::kCtx;
using search::Modality;
using SnapPtr = std::shared_ptr<const VecSnap>;

// A vector of 768 numbers that differ with seed.
std::vector<float> vec(int seed) {
  std::vector<float> v(kSegmentDim);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = std::sin(0.37f * (i + 1) * (seed + 1));
  }
  return v;
}

Segment seg(int seed, bool sets_scale = true, std::string kind = "chunk") {
  Segment s;
  s.Kind = std::move(kind);
  s.Modality = s.Kind == "image" ? 0 : 1;
  s.Loc = seed;
  s.LocEnd = seed + 1;
  s.Excerpt = "excerpt " + std::to_string(seed);
  s.SetsScale = sets_scale;
  s.Vector = vec(seed);
  return s;
}

// The segment ids of an index's rows, and whether each is live.
std::vector<std::pair<int64_t, bool>> rowsOf(const search::Index& idx) {
  std::vector<std::pair<int64_t, bool>> out;
  for (size_t r = 0; r < idx.Rows(); ++r) {
    out.emplace_back(idx.Seg(r), idx.Mod(r) != Modality::kDeleted);
  }
  return out;
}

class VectorStoreTest : public fixture::LibraryTest {
 protected:
  void SetUp() override {
    write_sidecars_ = false;
    LibraryTest::SetUp();
    for (const char* id : {"A", "B", "C"}) insert(plain(id));
  }

  uint32_t rid(const std::string& id) {
    return static_cast<uint32_t>(
        queryInt("SELECT rid FROM items WHERE id = ?", {sqlitedb::Value(id)}));
  }

  void replace(const std::string& item, const std::vector<Segment>& segs,
               const std::string& fp = "emb/r1") {
    auto r = ReplaceSegments(*lib_, kCtx, item, fp, segs);
    ASSERT_TRUE(r) << r.error().Message();
  }

  SnapPtr index() {
    auto snap = vectorIndex(*lib_, kCtx);
    EXPECT_TRUE(snap) << snap.error().Message();
    return snap ? *snap : nullptr;
  }

  std::set<uint32_t> dirty() {
    Vectors& v = internal::Indexes(*lib_).vec;
    std::lock_guard lock(v.mu);
    return v.dirty;
  }

  void mark(const std::vector<int64_t>& rids) {
    internal::Indexes(*lib_).vec.changed(rids);
  }
};

TEST_F(VectorStoreTest, EmptyLibraryGivesAnEmptyIndexWithoutSample) {
  SnapPtr snap = index();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->idx.Rows(), 0u);
  EXPECT_EQ(snap->idx.Dim(), 256);
  EXPECT_TRUE(snap->rows.Of(rid("A")).empty());
  EXPECT_FALSE(snap->sample.has_value());
  // Nothing changed: the same snapshot again.
  EXPECT_EQ(index(), snap);
}

TEST_F(VectorStoreTest, LoadsEverySegmentWithItsSample) {
  replace("A", {seg(1), seg(2, false)});
  replace("B", {seg(3, true, "image")});
  SnapPtr snap = index();
  ASSERT_TRUE(snap);
  EXPECT_EQ(rowsOf(snap->idx), (std::vector<std::pair<int64_t, bool>>{
                                   {1, true}, {2, true}, {3, true}}));
  EXPECT_EQ(snap->rows.Of(rid("A")), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(snap->rows.Of(rid("B")), (std::vector<int32_t>{2}));
  EXPECT_EQ(snap->idx.Mod(2), Modality::kImage);
  EXPECT_FALSE(snap->idx.SetsScale(1));

  // The sample holds the rows that set the scale, images first, with their
  // full vectors as stored.
  ASSERT_TRUE(snap->sample.has_value());
  const search::Sample& sample = *snap->sample;
  ASSERT_EQ(sample.Vecs.Rows(), 2u);
  EXPECT_EQ(sample.Mod, (std::vector<Modality>{Modality::kImage,
                                               Modality::kText}));
  EXPECT_EQ(sample.Weight, (std::vector<double>{1, 1}));
  EXPECT_EQ(snap->sampled.at(2), 0);
  EXPECT_EQ(snap->sampled.at(0), 1);
  EXPECT_FALSE(snap->sampled.contains(1));
  std::vector<float> got(kSegmentDim), want(kSegmentDim);
  sample.Vecs.Row(got, 0);
  ASSERT_TRUE(search::Decode(want, search::EncodeF16(vec(3)), "f16"));
  EXPECT_EQ(got, want);
}

TEST_F(VectorStoreTest, ScaleFreeRowsGiveAnEmptySample) {
  replace("A", {seg(1, false), seg(2, false)});
  SnapPtr snap = index();
  ASSERT_TRUE(snap && snap->sample.has_value());
  EXPECT_EQ(snap->sample->Vecs.Rows(), 0u);
  EXPECT_TRUE(snap->sampled.empty());
}

// A's segments do not hold the highest ids: their replacements come after
// every row, so the successor marks the old rows deleted and appends the new
// ones onto the shared lists; the snapshot a search holds stays as it was.
TEST_F(VectorStoreTest, ReplacingOneItemUpdatesInPlace) {
  replace("A", {seg(1), seg(2)});
  replace("B", {seg(3)});
  SnapPtr before = index();
  ASSERT_TRUE(before);

  replace("A", {seg(4), seg(5), seg(6)});
  SnapPtr after = index();
  ASSERT_TRUE(after);
  EXPECT_NE(after, before);
  EXPECT_TRUE(after->idx.Coarse().SharesWith(before->idx.Coarse()));
  EXPECT_EQ(rowsOf(after->idx),
            (std::vector<std::pair<int64_t, bool>>{{1, false},
                                                   {2, false},
                                                   {3, true},
                                                   {4, true},
                                                   {5, true},
                                                   {6, true}}));
  EXPECT_EQ(after->rows.Of(rid("A")), (std::vector<int32_t>{0, 1, 3, 4, 5}));
  EXPECT_EQ(after->rows.Of(rid("B")), (std::vector<int32_t>{2}));
  EXPECT_TRUE(dirty().empty());

  EXPECT_EQ(rowsOf(before->idx), (std::vector<std::pair<int64_t, bool>>{
                                     {1, true}, {2, true}, {3, true}}));

  // The sample keeps B's row (its half floats copied from the one before)
  // and reads the new ones.
  ASSERT_TRUE(after->sample.has_value());
  EXPECT_EQ(after->sample->Vecs.Rows(), 4u);
  std::vector<float> got(kSegmentDim), want(kSegmentDim);
  after->sample->Vecs.Row(got, after->sampled.at(2));
  before->sample->Vecs.Row(want, before->sampled.at(2));
  EXPECT_EQ(got, want);
  after->sample->Vecs.Row(got, after->sampled.at(5));
  ASSERT_TRUE(search::Decode(want, search::EncodeF16(vec(6)), "f16"));
  EXPECT_EQ(got, want);
}

// B's segments hold the highest ids, so stored again they take the same ids:
// rows that are as they were stay, a changed one is deleted and appended,
// and when nothing differs the snapshot is the same one.
TEST_F(VectorStoreTest, RowsStoredAgainAsTheyWereStay) {
  replace("A", {seg(1)});
  replace("B", {seg(2), seg(3)});
  SnapPtr first = index();

  replace("B", {seg(2), seg(3)});
  EXPECT_FALSE(dirty().empty());
  EXPECT_EQ(index(), first);
  EXPECT_TRUE(dirty().empty());

  replace("B", {seg(2), seg(7)});
  SnapPtr second = index();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->idx.Coarse().SharesWith(first->idx.Coarse()));
  EXPECT_EQ(rowsOf(second->idx),
            (std::vector<std::pair<int64_t, bool>>{
                {1, true}, {2, true}, {3, false}, {3, true}}));
}

// Up to 4,096 changed items are brought in place; one more loads anew (the
// reload keeps no deleted rows and shares nothing with the snapshot before).
TEST_F(VectorStoreTest, MoreThan4096ChangedItemsLoadAnew) {
  struct Case {
    size_t others;  // changed items without segments, beside A
    bool in_place;
  };
  const Case kCases[] = {{4095, true}, {4096, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.others + 1);
    exec("DELETE FROM segments");
    replace("A", {seg(1)});
    replace("B", {seg(2)});
    UseVectorSpace(*lib_, "space " + std::to_string(c.others));
    UseVectorSpace(*lib_, "");  // stale: the first call below loads
    SnapPtr before = index();
    ASSERT_TRUE(before);
    ASSERT_EQ(before->idx.Rows(), 2u);

    replace("A", {seg(5)});
    std::vector<int64_t> others;
    for (size_t i = 0; i < c.others; ++i) others.push_back(100000 + i);
    mark(others);
    ASSERT_EQ(dirty().size(), c.others + 1);

    SnapPtr after = index();
    ASSERT_TRUE(after);
    EXPECT_TRUE(dirty().empty());
    EXPECT_EQ(after->idx.Coarse().SharesWith(before->idx.Coarse()),
              c.in_place);
    if (c.in_place) {
      EXPECT_EQ(rowsOf(after->idx), (std::vector<std::pair<int64_t, bool>>{
                                        {1, false}, {2, true}, {3, true}}));
    } else {
      EXPECT_EQ(rowsOf(after->idx), (std::vector<std::pair<int64_t, bool>>{
                                        {2, true}, {3, true}}));
    }
  }
}

// A changed row whose id is below a live row cannot be appended in order:
// the update declines and the index loads anew.
TEST_F(VectorStoreTest, AnOutOfOrderChangeLoadsAnew) {
  replace("A", {seg(1)});
  replace("B", {seg(2)});
  SnapPtr before = index();
  exec("UPDATE segments SET vec256 = ? WHERE id = 1",
       {sqlitedb::Value(search::EncodeI8(std::vector<float>(256, 0.5f)))});
  mark({rid("A")});
  SnapPtr after = index();
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->idx.Coarse().SharesWith(before->idx.Coarse()));
  EXPECT_EQ(rowsOf(after->idx), (std::vector<std::pair<int64_t, bool>>{
                                    {1, true}, {2, true}}));
  EXPECT_EQ(after->idx.Coarse().Codes(0)[0], 127);
}

// Deleted rows beyond a quarter of the live ones (and at least 1,024)
// compact the index: only live rows, item rows built afresh.
TEST_F(VectorStoreTest, ManyDeletedRowsCompact) {
  std::vector<Segment> many;
  for (int i = 0; i < 1100; ++i) many.push_back(seg(i % 50, i % 7 == 0));
  replace("A", many);
  replace("B", {seg(60)});
  SnapPtr before = index();
  ASSERT_EQ(before->idx.Rows(), 1101u);

  replace("A", {seg(61)});
  SnapPtr after = index();
  ASSERT_TRUE(after);
  EXPECT_EQ(rowsOf(after->idx), (std::vector<std::pair<int64_t, bool>>{
                                    {1101, true}, {1102, true}}));
  EXPECT_EQ(after->rows.Of(rid("A")), (std::vector<int32_t>{1}));
  EXPECT_EQ(after->rows.Of(rid("B")), (std::vector<int32_t>{0}));
  ASSERT_TRUE(after->sample.has_value());
  EXPECT_EQ(after->sample->Vecs.Rows(), 2u);
}

// The vector space binds the prefix in characters, as substr counts them.
TEST_F(VectorStoreTest, AChangeOfSpaceLoadsOnlyItsSegments) {
  replace("A", {seg(1)}, "模型/r1|chunk=512");
  replace("B", {seg(2)}, "other/r1");
  SnapPtr all = index();
  ASSERT_EQ(all->idx.Rows(), 2u);

  UseVectorSpace(*lib_, "模型/r1");
  SnapPtr space = index();
  ASSERT_TRUE(space);
  EXPECT_EQ(rowsOf(space->idx),
            (std::vector<std::pair<int64_t, bool>>{{1, true}}));

  // Updates keep to the space too.
  replace("B", {seg(3)}, "other/r1");
  replace("C", {seg(4)}, "模型/r1|chunk=512");
  SnapPtr updated = index();
  ASSERT_TRUE(updated);
  EXPECT_EQ(rowsOf(updated->idx), (std::vector<std::pair<int64_t, bool>>{
                                      {1, true}, {3, true}}));
}

// A failed update or load keeps the snapshot and the marks; the next call
// tries again.
TEST_F(VectorStoreTest, FailuresKeepTheSnapshotAndTheMarks) {
  replace("A", {seg(1)});
  replace("B", {seg(2)});
  SnapPtr before = index();

  struct Case {
    const char* name;
    int64_t broken;  // the segment given a coarse vector of 3 bytes
    std::vector<std::string> changed;
  };
  const Case kCases[] = {
      // The update reads the changed item's bad row.
      {"update", 2, {"B"}},
      // A's stored row changed below B's, so the update declines; the load
      // reads B's bad row.
      {"load after decline", 2, {"A"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto bytes = internal::Writer(*lib_).Query(
        kCtx, "SELECT vec256 FROM segments WHERE id = ?",
        {sqlitedb::Value(c.broken)});
    ASSERT_TRUE(bytes);
    const sqlitedb::Value good = bytes->rows[0][0];
    if (std::string(c.name) == "load after decline") {
      exec("UPDATE segments SET sets_scale = 0 WHERE id = 1");
    }
    exec("UPDATE segments SET vec256 = x'010203' WHERE id = ?",
         {sqlitedb::Value(c.broken)});
    std::set<uint32_t> want;
    for (const auto& id : c.changed) {
      mark({rid(id)});
      want.insert(rid(id));
    }

    auto failed = vectorIndex(*lib_, kCtx);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Message(),
              "library: vectors: search: segment 2: vec256 of 3 bytes");
    EXPECT_EQ(dirty(), want);
    {
      Vectors& v = internal::Indexes(*lib_).vec;
      std::lock_guard lock(v.mu);
      EXPECT_EQ(v.cur, before);
    }

    exec("UPDATE segments SET vec256 = ? WHERE id = ?",
         {good, sqlitedb::Value(c.broken)});
    SnapPtr again = index();
    ASSERT_TRUE(again);
    EXPECT_TRUE(dirty().empty());
    before = again;
  }
}

}  // namespace
}  // namespace lumbra::library
