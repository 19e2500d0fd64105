#include "library/derived/segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "library/derived/segments_internal.h"
#include "library/derived/vectors_internal.h"
#include "library/library_internal.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "search/vecbytes.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using fixture::kCtx;

// A vector of 768 numbers that differ with seed, of no unit length.
std::vector<float> vec(int seed, size_t n = kSegmentDim) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::sin(0.37f * (i + 1) * (seed + 1));
  return v;
}

Segment seg(std::string kind, double loc, int seed = 0) {
  Segment s;
  s.Kind = std::move(kind);
  s.Modality = s.Kind == "image" || s.Kind == "frame" ? 0 : 1;
  s.Loc = loc;
  s.LocEnd = loc + 1;
  s.Excerpt = "excerpt " + std::to_string(seed);
  s.Vector = vec(seed);
  return s;
}

class SegmentsTest : public fixture::LibraryTest {
 protected:
  void SetUp() override {
    write_sidecars_ = false;
    LibraryTest::SetUp();
    insert(plain("A"));
    insert(plain("B"));
  }

  int64_t rid(const std::string& id) {
    return queryInt("SELECT rid FROM items WHERE id = ?",
                    {sqlitedb::Value(id)});
  }

  // The ids of the item's segments, ascending.
  std::vector<int64_t> ids(const std::string& item) {
    std::vector<int64_t> out;
    auto rows = internal::Writer(*lib_).Query(
        kCtx,
        "SELECT s.id FROM segments s JOIN items i ON i.rid = s.item_rid "
        "WHERE i.id = ? ORDER BY s.id",
        {sqlitedb::Value(item)});
    EXPECT_TRUE(rows);
    if (rows) {
      for (const auto& r : rows->rows) out.push_back(sqlitedb::AsInt(r[0]));
    }
    return out;
  }

  std::set<uint32_t> takeDirty() {
    Vectors& v = internal::Indexes(*lib_).vec;
    std::lock_guard lock(v.mu);
    return std::exchange(v.dirty, {});
  }

  // Makes the insert of the segment with this id fail.
  void failAt(int64_t id) {
    exec(
        "CREATE TRIGGER fail_segment BEFORE INSERT ON segments WHEN NEW.id "
        "= " +
        std::to_string(id) + " BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
  }
};

TEST_F(SegmentsTest, StoresBothFormsOfTheVector) {
  Segment s = seg("page", 3, 7);
  s.SetsScale = false;
  s.Budget = 0;
  ASSERT_TRUE(ReplaceSegments(*lib_, kCtx, "A", "siglip2/r1|chunk=512", {s}));
  EXPECT_EQ(takeDirty(), std::set<uint32_t>{uint32_t(rid("A"))});

  auto rows = internal::Writer(*lib_).Query(
      kCtx,
      "SELECT s.kind, s.modality, s.loc, s.loc_end, s.excerpt, s.sets_scale, "
      "f.text, s.budget, s.vec256, v.vec, s.created_at FROM segments s JOIN "
      "fingerprints f ON f.id = s.fp JOIN segment_vec768 v ON v.seg_id = s.id");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), 1u);
  const auto& r = rows->rows[0];
  EXPECT_EQ(sqlitedb::AsString(r[0]), "page");
  EXPECT_EQ(sqlitedb::AsInt(r[1]), 1);
  EXPECT_EQ(sqlitedb::AsFloat(r[2]), 3);
  EXPECT_EQ(sqlitedb::AsFloat(r[3]), 4);
  EXPECT_EQ(sqlitedb::AsString(r[4]), "excerpt 7");
  EXPECT_EQ(sqlitedb::AsInt(r[5]), 0);
  EXPECT_EQ(sqlitedb::AsString(r[6]), "siglip2/r1|chunk=512");
  EXPECT_EQ(sqlitedb::AsInt(r[10]), fixture::kNowMS);

  // The coarse form is the first 256 numbers at unit length.
  auto coarse = sqlitedb::AsBytes(r[8]);
  ASSERT_TRUE(coarse);
  ASSERT_EQ(coarse->size(), 260u);
  std::vector<float> head(s.Vector.begin(), s.Vector.begin() + 256);
  search::UnitLength(head);
  std::vector<float> got(256);
  ASSERT_TRUE(search::Decode(got, *coarse, "i8"));
  double norm = 0;
  for (size_t i = 0; i < 256; ++i) {
    EXPECT_NEAR(got[i], head[i], 0.5 / 127) << i;
    norm += double(got[i]) * got[i];
  }
  EXPECT_NEAR(norm, 1, 0.02);
  // The full form is all 768 numbers as they were, in half precision.
  EXPECT_EQ(sqlitedb::AsBytes(r[9]), search::EncodeF16(s.Vector));
}

TEST_F(SegmentsTest, ManySegmentsGoInBatchesWithFollowingIds) {
  EXPECT_EQ(segmentBatches(450), (std::vector<std::pair<size_t, size_t>>{
                                     {0, 200}, {200, 400}, {400, 450}}));
  EXPECT_TRUE(segmentBatches(0).empty());
  auto stmts =
      segmentInserts({seg("chunk", 0), seg("chunk", 1)}, 0, 2, 9, 1, 1, 0);
  ASSERT_EQ(stmts.size(), 2u);
  EXPECT_EQ(stmts[0].args.size(), 24u);
  EXPECT_EQ(stmts[1].args.size(), 4u);

  // B's segments hold the lowest ids; A's new ones come after every id.
  ASSERT_TRUE(ReplaceSegments(*lib_, kCtx, "B", "fp", {seg("image", 0)}));
  std::vector<Segment> many;
  for (int i = 0; i < 450; ++i) many.push_back(seg("chunk", i, i % 5));
  ASSERT_TRUE(ReplaceSegments(*lib_, kCtx, "A", "fp", many));
  std::vector<int64_t> want;
  for (int64_t id = 2; id < 452; ++id) want.push_back(id);
  EXPECT_EQ(ids("A"), want);
  auto read = ItemSegments(*lib_, kCtx, "A", 0, {});
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 450u);
  EXPECT_EQ((*read)[449].Loc, 449);  // order kind, place, id

  // Each batch commits alone: a failure in the third keeps the first two,
  // and the item is marked changed all the same. A's segments held the
  // highest ids, so the new ones take the same ids again.
  takeDirty();
  failAt(2 + 400);
  auto r = ReplaceSegments(*lib_, kCtx, "A", "fp", many);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("segments: ", 0), 0u)
      << r.error().Message();
  EXPECT_EQ(ids("A").size(), 400u);
  EXPECT_EQ(ids("A").front(), 2);
  EXPECT_EQ(takeDirty(), std::set<uint32_t>{uint32_t(rid("A"))});
}

TEST_F(SegmentsTest, AFailedFirstBatchKeepsTheOldSegments) {
  ASSERT_TRUE(ReplaceSegments(*lib_, kCtx, "A", "fp",
                              {seg("image", 0), seg("caption", 0, 1)}));
  failAt(1);  // the first id of the new segments
  ASSERT_FALSE(ReplaceSegments(*lib_, kCtx, "A", "fp", {seg("image", 0, 4)}));
  EXPECT_EQ(ids("A"), (std::vector<int64_t>{1, 2}));
}

TEST_F(SegmentsTest, ReplacingReusesTheHighestIds) {
  ASSERT_TRUE(ReplaceSegments(*lib_, kCtx, "B", "fp", {seg("image", 0)}));
  ASSERT_TRUE(ReplaceSegments(*lib_, kCtx, "A", "fp", {seg("image", 0)}));
  ASSERT_TRUE(ReplaceSegments(*lib_, kCtx, "A", "fp", {seg("image", 0, 3)}));
  EXPECT_EQ(ids("A"), std::vector<int64_t>{2});
  // Another fingerprint of the same item is left alone.
  ASSERT_TRUE(ReplaceSegments(*lib_, kCtx, "A", "other", {seg("page", 1)}));
  EXPECT_EQ(ids("A"), (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM fingerprints"), 2);
  // No segments: those of the fingerprint go.
  ASSERT_TRUE(ReplaceSegments(*lib_, kCtx, "A", "fp", {}));
  EXPECT_EQ(ids("A"), std::vector<int64_t>{3});
}

TEST_F(SegmentsTest, RefusedInputLeavesTheOldSegments) {
  ASSERT_TRUE(
      SetSegments(*lib_, kCtx, "A", {"image"}, "fp", {seg("image", 0)}));
  takeDirty();
  Segment short_one = seg("image", 0);
  short_one.Vector.pop_back();
  Segment bad_kind = seg("image", 0);
  bad_kind.Kind = "poster";
  Segment bad_modality = seg("image", 0);
  bad_modality.Modality = 3;
  Segment bad_place = seg("image", 0);
  bad_place.LocEnd = std::nan("");
  struct Case {
    std::string name;
    std::vector<std::string> kinds;
    std::string fp;
    std::vector<Segment> segments;
    std::string want;
  };
  const Case kCases[] = {
      {"short vector",
       {"image"},
       "fp",
       {seg("image", 1), short_one},
       "segment of 767 dimensions: invalid request"},
      {"unknown kind",
       {"image"},
       "fp",
       {bad_kind},
       "segment kind \"poster\": invalid request"},
      {"modality",
       {"image"},
       "fp",
       {bad_modality},
       "segment modality 3: invalid request"},
      {"place", {"image"}, "fp", {bad_place}, "segment at 0: invalid request"},
      {"blank fingerprint",
       {"image"},
       " \t",
       {seg("image", 0)},
       "segments without a fingerprint: invalid request"},
      {"no kinds", {}, "fp", {seg("image", 0)}, "segments: no kinds"},
  };
  for (const auto& c : kCases) {
    auto r = SetSegments(*lib_, kCtx, "A", c.kinds, c.fp, c.segments);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.want) << c.name;
    EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest)) << c.name;
    EXPECT_EQ(ids("A"), std::vector<int64_t>{1}) << c.name;
  }
  EXPECT_TRUE(takeDirty().empty());
}

TEST_F(SegmentsTest, AMissingItemTouchesNothing) {
  auto r = ReplaceSegments(*lib_, kCtx, "NOPE", "fp", {seg("image", 0)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "item NOPE: not found");
  EXPECT_TRUE(core::Is(r.error(), core::ErrNotFound));
  EXPECT_EQ(queryInt("SELECT count(*) FROM fingerprints"), 0);
  EXPECT_EQ(queryInt("SELECT count(*) FROM segments"), 0);
  EXPECT_TRUE(takeDirty().empty());
}

TEST_F(SegmentsTest, SetSegmentsReplacesKindsWhateverTheirFingerprint) {
  ASSERT_TRUE(ReplaceSegments(*lib_, kCtx, "A", "old", {seg("frame", 0)}));
  ASSERT_TRUE(
      ReplaceSegments(*lib_, kCtx, "A", "other", {seg("transcript", 0, 1)}));
  ASSERT_TRUE(SetSegments(*lib_, kCtx, "A", {"frame"}, "new",
                          {seg("frame", 0, 2), seg("frame", 10, 3)}));
  auto read = ItemSegments(*lib_, kCtx, "A", 0, {});
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[0].FP, "new");
  EXPECT_EQ((*read)[1].FP, "new");
  EXPECT_EQ((*read)[2].Kind, "transcript");

  // Kinds without segments: those kinds go, nothing comes.
  takeDirty();
  ASSERT_TRUE(SetSegments(*lib_, kCtx, "A", {"frame", "audio"}, "", {}));
  read = ItemSegments(*lib_, kCtx, "A", 0, {});
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].Kind, "transcript");
  EXPECT_EQ(takeDirty(), std::set<uint32_t>{uint32_t(rid("A"))});
}

TEST_F(SegmentsTest, ItemSegmentsByKindLimitAndDecodableVector) {
  ASSERT_TRUE(ReplaceSegments(*lib_, kCtx, "A", "fp",
                              {seg("page", 2, 1), seg("page", 1, 2),
                               seg("image", 0, 3), seg("chunk", 0, 4)}));
  // A vector of the wrong size and one that is no blob are left out.
  exec("UPDATE segment_vec768 SET vec = x'0000' WHERE seg_id = 4");
  auto all = ItemSegments(*lib_, kCtx, "A", 0, {});
  ASSERT_TRUE(all);
  std::vector<std::pair<std::string, double>> order;
  for (const auto& s : *all) order.emplace_back(s.Kind, s.Loc);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, double>>{
                       {"image", 0}, {"page", 1}, {"page", 2}}));
  std::vector<float> want(kSegmentDim);
  ASSERT_TRUE(search::Decode(want, search::EncodeF16(vec(3)), "f16"));
  EXPECT_EQ((*all)[0].Vector, want);
  EXPECT_EQ((*all)[0].FP, "fp");

  // The limit counts rows before the undecodable chunk is left out.
  auto pages = ItemSegments(*lib_, kCtx, "A", 2, {"page", "chunk"});
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 1u);
  EXPECT_EQ((*pages)[0].Loc, 1);
}

TEST_F(SegmentsTest, FolderMemberVectorsAndCounts) {
  insert(plain("T"));  // to be trashed
  exec(
      "INSERT INTO folders (id, name, created_at, updated_at) VALUES "
      "('F1', 'one', 0, 0), ('F2', 'two', 0, 0)");
  exec(
      "INSERT INTO item_folders (item_id, folder_id, added_at) VALUES "
      "('A', 'F1', 0), ('A', 'F2', 0), ('B', 'F1', 0), ('T', 'F1', 0)");
  // The space name counts in characters: "模型-a" is four, ten bytes.
  Segment later_page = seg("page", 2, 5);
  later_page.SetsScale = false;
  ASSERT_TRUE(ReplaceSegments(*lib_, kCtx, "A", "模型-a/r1",
                              {seg("image", 0, 1), later_page}));
  ASSERT_TRUE(
      ReplaceSegments(*lib_, kCtx, "B", "模型-b/r1", {seg("image", 0)}));
  ASSERT_TRUE(
      ReplaceSegments(*lib_, kCtx, "T", "模型-a/r1", {seg("image", 0)}));
  exec("UPDATE items SET deleted_at = 1 WHERE id = 'T'");

  auto members = FolderMemberVectors(*lib_, kCtx, "模型-a", {"image", "page"});
  ASSERT_TRUE(members) << members.error().Message();
  std::multiset<std::string> got;
  for (const auto& m : *members) {
    got.insert(m.Folder + "/" + m.Item);
    EXPECT_EQ(m.Vector.size(), kSegmentDim);
  }
  EXPECT_EQ(got, (std::multiset<std::string>{"F1/A", "F2/A"}));
  auto none = FolderMemberVectors(*lib_, kCtx, "模型-a", {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  struct Case {
    std::string space;
    std::vector<std::string> kinds;
    int64_t want;
  };
  const Case kCases[] = {
      {"", {}, 4},
      {"模型", {}, 4},
      {"模型-a", {}, 3},  // the Trash's segments count
      {"模型-a", {"page"}, 1},
      {"", {"image"}, 3},
      {"模型-c", {}, 0},
  };
  for (const auto& c : kCases) {
    auto n = SegmentCount(*lib_, kCtx, c.space, c.kinds);
    ASSERT_TRUE(n) << n.error().Message();
    EXPECT_EQ(*n, c.want) << c.space << " " << c.kinds.size();
  }
}

TEST_F(SegmentsTest, SegmentInfos) {
  ASSERT_TRUE(ReplaceSegments(*lib_, kCtx, "A", "fp",
                              {seg("page", 2, 1), seg("chunk", 7, 2)}));
  auto& conn = internal::Reader(*lib_, kCtx);
  auto infos = segmentInfos(conn, kCtx, {2, 99});
  ASSERT_TRUE(infos);
  ASSERT_EQ(infos->size(), 1u);
  EXPECT_EQ(infos->at(2), (SegmentInfo{2, "chunk", 7, 8, "excerpt 2"}));
  auto empty = segmentInfos(conn, kCtx, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(SegmentsTest, UseVectorSpaceMarksStaleOnlyOnAChange) {
  Vectors& v = internal::Indexes(*lib_).vec;
  auto stale = [&] {
    std::lock_guard lock(v.mu);
    return std::exchange(v.stale, false);
  };
  UseVectorSpace(*lib_, "siglip2");
  EXPECT_TRUE(stale());
  UseVectorSpace(*lib_, "siglip2");
  EXPECT_FALSE(stale());
  UseVectorSpace(*lib_, "other");
  EXPECT_TRUE(stale());
  std::lock_guard lock(v.mu);
  EXPECT_EQ(v.space, "other");
}

TEST(ExcerptTest, WhiteSpaceAndLength) {
  struct Case {
    std::string text;
    size_t n;
    std::string want;
  };
  const Case kCases[] = {
      {"  foo\n\tbar  ", 10, "foo bar"},
      {"abcdef", 3, "abc\u2026"},
      {"abcdef", 6, "abcdef"},
      {"", 5, ""},
      {"红色\u3000花朵很美", 4, "红色 花\u2026"},  // characters, not bytes
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Excerpt(c.text, c.n), c.want) << c.text;
  }
}

}  // namespace
}  // namespace lumbra::library
