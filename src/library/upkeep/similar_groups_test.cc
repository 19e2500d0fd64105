#include "library/upkeep/similar_groups.h"
#include "library/upkeep/similar_groups_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/context.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "search/vecbytes.h"
#include "store/sqlitedb/value.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;

TEST(SimilarLimitsTest, FollowStrictness) {
  struct Case {
    double x;
    double limit;
    int32_t min_dot;
  } cases[] = {
      {0.35, 0.32, 15141},
      {1, 0.75, 8064},
      {0.1, 0.12, 16048},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(lookPairLimit(c.x), c.limit) << c.x;
    EXPECT_EQ(minDot(c.x), c.min_dot) << c.x;
  }
}

TEST(SimilarLimitsTest, BitsPerKey) {
  struct Case {
    double p;
    int k;
  } cases[] = {
      {0.888015, 16},  // x = 0.35
      {0.839139, 12},  // x = 0.5: 11 unbounded
      {0.936231, 24},  // x = 0.2: 29 unbounded
      {0, 24},
      {1, 24},
      {-0.5, 24},
  };
  for (const Case& c : cases) EXPECT_EQ(lshK(c.p), c.k) << c.p;
}

TEST(PairGraphTest, GroupsClaimOneStepFromTheMostLinked) {
  struct Case {
    std::string name;
    int32_t n;
    std::vector<std::pair<int32_t, int32_t>> unions;
    std::vector<graphEdge> edges;
    std::vector<aGroup> want;
  } cases[] = {
      {"chain", 4, {}, {{0, 1, true}, {1, 2, true}, {2, 3, true}},
       {{{1, 0, 2}, true}}},
      {"cores", 5, {{0, 3}, {1, 4}}, {{3, 4, false}},
       {{{0, 3, 1, 4}, false}}},
      {"weak and alike once", 2, {}, {{0, 1, false}, {0, 1, true}},
       {{{0, 1}, true}}},
      {"alone", 3, {}, {}, {}},
      // An extra node (index 3) joins two candidates into one core.
      {"through an extra", 3, {}, {}, {{{0, 2}, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pairGraph g(c.n);
    if (c.name == "through an extra") {
      g.parent.push_back(3);
      g.unite(0, 3);
      g.unite(2, 3);
    }
    for (auto [a, b] : c.unions) g.unite(a, b);
    g.edges = c.edges;
    EXPECT_EQ(g.groups(), c.want);
  }
}

TEST(LshTableTest, VisitsBucketMatesOnce) {
  // Two equal signatures meet; a third equal one without a print does not.
  std::vector<uint64_t> sigs = {0xabcdef, 0x123456, 0xabcdef, 0xabcdef};
  std::vector<bool> has = {true, true, true, false};
  std::vector<std::pair<int32_t, int32_t>> seen;
  lshTable(sigs, has, 0, 24, [&](int32_t a, int32_t b) { seen.emplace_back(a, b); });
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}}));

  // A bucket of 600 is walked in a window of 64 successors.
  std::vector<uint64_t> wide(600, 7);
  std::vector<bool> all(600, true);
  int64_t visits = 0;
  lshTable(wide, all, 3, 12, [&](int32_t, int32_t) { ++visits; });
  int64_t want = 0;
  for (int i = 0; i < 600; ++i) want += std::min(64, 599 - i);
  EXPECT_EQ(visits, want);
}

class SimilarGroupsTest : public fixture::LibraryTest {
 protected:
  void SetUp() override {
    write_sidecars_ = false;
    fixture::LibraryTest::SetUp();
  }

  // A live managed picture of the size; returns its rid.
  int64_t pic(const std::string& id, int64_t size = 100) {
    exec("INSERT INTO items (id, kind, name, storage, size, added_at, "
         "updated_at) VALUES (?, 'image', ?, 'managed', ?, 1, 1)",
         {id, id, size});
    return queryInt("SELECT rid FROM items WHERE id = ?", {id});
  }
  void pair(int64_t a, int64_t b, double diff) {
    exec("INSERT INTO dup_pairs (a_rid, b_rid, diff) VALUES (?, ?, ?)",
         {std::min(a, b), std::max(a, b), diff});
  }
  // A feature print at angle t (radians) in the plane of the first two
  // dimensions.
  void print(int64_t rid, double t) {
    std::vector<float> v(768, 0);
    v[0] = static_cast<float>(std::cos(t));
    v[1] = static_cast<float>(std::sin(t));
    exec("INSERT INTO vision (item_rid, feature_print, updated_at) "
         "VALUES (?, ?, 1)",
         {rid, store::sqlitedb::Bytes(search::EncodeF16(v))});
  }
  SimilarResult groups(double x) {
    auto r = SimilarGroups(*lib_, kCtx, x);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : SimilarResult{};
  }
  static std::set<std::string> ids(const DupGroup& g) {
    std::set<std::string> out;
    for (const Item& it : g.Items) out.insert(it.ID);
    return out;
  }
};

TEST_F(SimilarGroupsTest, ChainOfWeakPairsGivesOneGroup) {
  const int64_t a = pic("A"), b = pic("B"), c = pic("C"), d = pic("D");
  pair(a, b, 0.2);
  pair(b, c, 0.2);
  pair(c, d, 0.2);
  const SimilarResult r = groups(0.35);
  ASSERT_EQ(r.Groups.size(), 1u);
  EXPECT_EQ(ids(r.Groups[0]), (std::set<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(r.Groups[0].SamePicture);
  EXPECT_EQ(r.Groups[0].Saving, 200);
  EXPECT_EQ(r.Uncompared, 4);
}

TEST_F(SimilarGroupsTest, LookPairLimitFollowsX) {
  const int64_t a = pic("A"), b = pic("B");
  pair(a, b, 0.2);
  // 0.2 is within the limit 0.32 of x = 0.35, beyond 0.12 of x = 0.1.
  EXPECT_EQ(groups(0.35).Groups.size(), 1u);
  EXPECT_TRUE(groups(0.1).Groups.empty());
}

TEST_F(SimilarGroupsTest, StrongPairsJoinAtAnyStrictness) {
  const int64_t a = pic("A"), b = pic("B");
  pair(a, b, 0.05);
  // Two more joined only through a picture in the Trash.
  const int64_t c = pic("C", 300), d = pic("D", 300), t = pic("T");
  pair(c, t, 0.01);
  pair(d, t, 0.02);
  exec("UPDATE items SET deleted_at = 5 WHERE id = 'T'");
  const SimilarResult r = groups(0.1);
  ASSERT_EQ(r.Groups.size(), 2u);
  EXPECT_EQ(ids(r.Groups[0]), (std::set<std::string>{"C", "D"}));
  EXPECT_EQ(r.Groups[0].Saving, 300);
  EXPECT_EQ(ids(r.Groups[1]), (std::set<std::string>{"A", "B"}));
  for (const DupGroup& g : r.Groups) EXPECT_TRUE(g.SamePicture);
}

TEST_F(SimilarGroupsTest, FeaturePrintsWithinX) {
  const int64_t a = pic("A"), b = pic("B"), c = pic("C"), d = pic("D");
  // Unit prints at angle t lie 2 sin(t / 2) apart: 0.2 and 0.6 from A.
  print(a, 0);
  print(b, 2 * std::asin(0.1));
  print(c, 2 * std::asin(0.3));
  pic("E");  // neither print nor look pair: not compared yet
  const SimilarResult r = groups(0.35);
  ASSERT_EQ(r.Groups.size(), 1u);
  EXPECT_EQ(ids(r.Groups[0]), (std::set<std::string>{"A", "B"}));
  EXPECT_FALSE(r.Groups[0].SamePicture);
  EXPECT_EQ(r.Uncompared, 2);  // D and E
  (void)d;

  // A look pair beside the alike one makes them the same picture.
  pair(a, b, 0.3);
  const SimilarResult both = groups(0.35);
  ASSERT_EQ(both.Groups.size(), 1u);
  EXPECT_TRUE(both.Groups[0].SamePicture);
  // Wider x takes C in as well.
  EXPECT_EQ(ids(groups(0.7).Groups[0]),
            (std::set<std::string>{"A", "B", "C"}));
}

TEST_F(SimilarGroupsTest, HashedBucketsFindAlikePrintsAmongMany) {
  // From 4,000 pictures on, candidates come from the hash tables.
  std::vector<float> v(768);
  uint64_t s = 99;
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<float>(s % 2001) / 1000.0f - 1.0f;
  };
  std::vector<store::sqlitedb::Statement> rows;
  std::vector<float> twin;
  for (int i = 0; i < 4000; ++i) {
    for (float& f : v) f = next();
    if (i == 2500) {
      // A print close to the one of picture 10.
      v = twin;
      for (size_t d = 0; d < v.size(); d += 50) v[d] += 0.05f;
    }
    if (i == 10) twin = v;
    const std::string id = "P" + std::to_string(i);
    rows.push_back({"INSERT INTO items (rid, id, kind, name, storage, size, "
                    "added_at, updated_at) VALUES (?, ?, 'image', ?, "
                    "'managed', 1, 1, 1)",
                    {int64_t{i + 1}, id, id}});
    rows.push_back({"INSERT INTO vision (item_rid, feature_print, updated_at) "
                    "VALUES (?, ?, 1)",
                    {int64_t{i + 1}, store::sqlitedb::Bytes(search::EncodeF16(v))}});
  }
  ASSERT_TRUE(internal::Writer(*lib_).Transaction(kCtx, rows));
  const SimilarResult r = groups(0.35);
  ASSERT_EQ(r.Groups.size(), 1u);
  EXPECT_EQ(ids(r.Groups[0]), (std::set<std::string>{"P10", "P2500"}));
  EXPECT_FALSE(r.Groups[0].SamePicture);
  EXPECT_EQ(r.Uncompared, 0);
}

TEST_F(SimilarGroupsTest, FewPicturesGiveNoGroups) {
  pic("A");
  exec("INSERT INTO look_prints (item_rid, hash, matched, updated_at, version) "
       "VALUES ((SELECT rid FROM items WHERE id = 'A'), 'h', 1, 1, 2)");
  const SimilarResult r = groups(0.35);
  EXPECT_TRUE(r.Groups.empty());
  EXPECT_EQ(r.Uncompared, 0);
}

}  // namespace
}  // namespace lumbra::library
