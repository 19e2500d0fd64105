#include "library/derived/lookmatch.h"
#include "library/derived/lookmatch_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/context.h"
#include "library/derived/look_prints_internal.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "lookprint/distance.h"
#include "lookprint/print.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;

// A varied grey picture; `seed` picks the pattern, `noise` adds a small
// deterministic ripple, `shift` moves it right by that many samples.
lookprint::Grey pattern(int seed, int noise = 0, int shift = 0) {
  lookprint::Grey g(256, 192);
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < 256; ++x) {
      const int sx = x + shift;
      int v = ((sx / 16 + y / 16 + seed) % 3) * 70 + ((sx * seed + y * 3) % 50);
      if (noise) v += ((sx * 7 + y * 13) % 3 - 1) * noise;
      const auto b = static_cast<uint8_t>(std::clamp(v, 0, 255));
      g.Set(x, y, b, b, b);
    }
  }
  return g;
}

class LookMatchTest : public fixture::LibraryTest {
 protected:
  void SetUp() override {
    write_sidecars_ = false;
    fixture::LibraryTest::SetUp();
  }

  // A live image item with this print stored unmatched; returns its rid.
  int64_t printed(const std::string& id, const lookprint::LookPrint& print) {
    exec("INSERT INTO items (id, kind, name, storage, added_at, updated_at) "
         "VALUES (?, 'image', 'x', 'managed', 1, 1)", {id});
    const int64_t r = rid(id);
    auto done = internal::Writer(*lib_).Transaction(
        kCtx, lookPrintStatements(r, "h", "", print, fixture::ms(1)));
    EXPECT_TRUE(done);
    return r;
  }

  int64_t rid(const std::string& id) {
    return queryInt("SELECT rid FROM items WHERE id = ?", {id});
  }
  int64_t matched(int64_t rid) {
    return queryInt("SELECT matched FROM look_prints WHERE item_rid = ?", {rid});
  }
  int64_t pairs() { return queryInt("SELECT COUNT(*) FROM dup_pairs"); }

  MatchReport run(std::vector<std::pair<int64_t, int64_t>>* calls = nullptr,
                  int64_t budget = kLookMatchBudget) {
    auto r = matchLookAlikes(
        *lib_, kCtx,
        [calls](int64_t d, int64_t t) {
          if (calls) calls->emplace_back(d, t);
        },
        budget);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : MatchReport{};
  }

  const lookprint::LookPrint base_ = lookprint::MakeLookPrint(pattern(1), 64);
};

TEST_F(LookMatchTest, TwoCopiesMakeARepresentativeAndItsDuplicate) {
  const int64_t a = printed("A", base_);
  const int64_t b = printed("B", base_);
  std::vector<std::pair<int64_t, int64_t>> calls;
  const MatchReport r = run(&calls);
  EXPECT_EQ(r, (MatchReport{.Compared = 2, .Checked = 1, .Pairs = 1}));
  EXPECT_EQ(matched(a), 1);
  EXPECT_EQ(matched(b), 2);
  EXPECT_EQ(pairs(), 1);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM dup_pairs WHERE a_rid = ? AND "
                     "b_rid = ? AND diff BETWEEN 0 AND ?",
                     {a, b, kLookDuplicateDiff}),
            1);
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{0, 2}, {2, 2}}));

  // Everything matched: nothing to do, no progress.
  calls.clear();
  EXPECT_EQ(run(&calls), MatchReport{});
  EXPECT_TRUE(calls.empty());

  // A third copy later takes the shortcut to the representative: one
  // comparison, one pair.
  const int64_t c = printed("C", base_);
  EXPECT_EQ(run(), (MatchReport{.Compared = 1, .Checked = 1, .Pairs = 1}));
  EXPECT_EQ(matched(c), 2);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM dup_pairs WHERE b_rid = ?", {c}), 1);
}

TEST_F(LookMatchTest, NearCopyIsADuplicateAndOtherPicturesStandAlone) {
  const int64_t a = printed("A", base_);
  const int64_t near = printed("N", lookprint::MakeLookPrint(pattern(1, 2), 64));
  const int64_t other = printed("O", lookprint::MakeLookPrint(pattern(5), 64));
  const MatchReport r = run();
  EXPECT_EQ(r.Compared, 3);
  EXPECT_EQ(matched(a), 1);
  EXPECT_EQ(matched(near), 2);
  EXPECT_EQ(matched(other), 1);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM dup_pairs WHERE a_rid = ? AND "
                     "b_rid = ? AND diff <= ?",
                     {a, near, kLookDuplicateDiff}),
            1);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM dup_pairs WHERE a_rid = ? OR "
                     "b_rid = ?", {other, other}),
            0);
}

TEST_F(LookMatchTest, APrintMadeAgainDuringARunKeepsNeitherPairNorState) {
  const int64_t a = printed("A", base_);
  const int64_t b = printed("B", base_);
  // B is printed again after the run read the prints: the same grid, so the
  // run still finds the pair, but other hashes.
  lookprint::LookPrint other = base_;
  other.PHash[0] ^= 1;
  auto r = MatchLookAlikes(*lib_, kCtx, [&](int64_t done, int64_t) {
    if (done != 0) return;
    auto again = internal::Writer(*lib_).Transaction(
        kCtx, lookPrintStatements(b, "h2", "", other, fixture::ms(2)));
    ASSERT_TRUE(again);
  });
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Pairs, 1);  // found and handed to storing ...
  EXPECT_EQ(pairs(), 0);   // ... but not stored
  EXPECT_EQ(matched(a), 1);
  EXPECT_EQ(matched(b), 0);
  // The next run compares the new print.
  EXPECT_EQ(run().Compared, 1);
  EXPECT_EQ(matched(b), 2);
  EXPECT_EQ(pairs(), 1);
}

// The distance matching measures from print a to print b.
double distance(const lookprint::LookPrint& a, const lookprint::LookPrint& b) {
  lookprint::CellScratch cells;
  lookprint::LookScratch scratch;
  auto ga = lookprint::LookGrid::Of(a, cells);
  auto gb = lookprint::LookGrid::Of(b, cells);
  return scratch.Diff(ga ? &*ga : nullptr, gb ? &*gb : nullptr,
                      lookprint::kMaxLookLimit);
}

TEST_F(LookMatchTest, NearTwoRepresentativesButNeitherCopy) {
  // Shifted by 0, 2 and 1 samples: each beyond 0.06 from the others.
  const auto p0 = lookprint::MakeLookPrint(pattern(1, 0, 0), 64);
  const auto p2 = lookprint::MakeLookPrint(pattern(1, 0, 2), 64);
  const auto p1 = lookprint::MakeLookPrint(pattern(1, 0, 1), 64);
  const int64_t a = printed("A", p0), b = printed("B", p2), c = printed("C", p1);
  ASSERT_GT(distance(p1, p0), kLookDuplicateDiff);
  ASSERT_GT(distance(p1, p2), kLookDuplicateDiff);
  EXPECT_EQ(run().Pairs, 3);
  for (int64_t r : {a, b, c}) EXPECT_EQ(matched(r), 1);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM dup_pairs WHERE b_rid = ?", {c}), 2);
}

TEST_F(LookMatchTest, ADuplicateOfTheRunCountsAsItsRepresentativePlusItsDistance) {
  const auto rp = lookprint::MakeLookPrint(pattern(1, 0, 3), 64);
  const auto dp = lookprint::MakeLookPrint(pattern(1, 24, 4), 64);
  const auto pp = lookprint::MakeLookPrint(pattern(1, 32, 0), 64);
  const int64_t r = printed("R", rp), d = printed("D", dp), p = printed("P", pp);
  const double dr = distance(dp, rp), pd = distance(pp, dp), pr = distance(pp, rp);
  // D is R's copy; P is near D, and through it nearer R than directly, yet
  // not near enough to be a copy.
  ASSERT_LE(dr, kLookDuplicateDiff);
  const double through = pd + static_cast<float>(dr);
  ASSERT_LT(through, pr);
  ASSERT_GT(through, kLookDuplicateDiff);
  run();
  EXPECT_EQ(matched(r), 1);
  EXPECT_EQ(matched(d), 2);
  EXPECT_EQ(matched(p), 1);
  auto diff = [&](int64_t x, int64_t y) {
    auto rows = internal::Writer(*lib_).Query(
        kCtx, "SELECT diff FROM dup_pairs WHERE a_rid = ? AND b_rid = ?",
        {x, y});
    EXPECT_TRUE(rows);
    return rows && rows->rows.size() == 1 ? store::sqlitedb::AsFloat(rows->rows[0][0])
                                          : -1.0;
  };
  EXPECT_NEAR(diff(r, d), dr, 1e-6);
  EXPECT_NEAR(diff(r, p), through, 1e-6);
  EXPECT_EQ(pairs(), 2);
}

TEST_F(LookMatchTest, TrashedRepresentativeFreesItsDuplicates) {
  const int64_t a = printed("A", base_);
  const int64_t b = printed("B", base_);
  const int64_t c = printed("C", base_);
  run();
  ASSERT_EQ(matched(b), 2);
  exec("UPDATE items SET deleted_at = 5 WHERE id = 'A'");
  // B and C lose their representative: compared again, B leads now.
  EXPECT_EQ(run().Compared, 2);
  EXPECT_EQ(matched(b), 1);
  EXPECT_EQ(matched(c), 2);
  EXPECT_EQ(matched(a), 1);
}

TEST_F(LookMatchTest, BudgetLeavesMoreForTheNextRun) {
  for (int i = 0; i < 70; ++i) printed("I" + std::to_string(i), base_);
  const MatchReport first = run(nullptr, 1);
  EXPECT_EQ(first.Compared, 64);
  EXPECT_TRUE(first.More);
  const MatchReport second = run(nullptr, 1);
  EXPECT_EQ(second.Compared, 6);
  EXPECT_FALSE(second.More);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM look_prints WHERE matched = 0"), 0);
  EXPECT_EQ(pairs(), 69);
}

TEST_F(LookMatchTest, RepairDropsBadPairsAndTooManyPairs) {
  struct Case {
    std::string name;
    int prints;
    int good_pairs;
    std::vector<double> bad;  // diffs of pairs of the prints
    int64_t want_pairs;
    int64_t want_unmatched;
  } cases[] = {
      // 1,500 pairs over 10 prints is past 32 × 10 + 1000: all go.
      {"too many", 10, 1500, {}, 0, 10},
      {"within", 10, 20, {}, 20, 0},
      // The table itself refuses a_rid >= b_rid.
      {"out of rules", 10, 20, {0.8, -0.1, 0.75}, 21, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM items");
    std::vector<int64_t> rids;
    for (int i = 0; i < c.prints; ++i) {
      rids.push_back(printed(c.name + std::to_string(i), base_));
    }
    exec("UPDATE look_prints SET matched = 1");
    // Pairs between extra items keep within the foreign keys.
    std::vector<int64_t> others;
    for (int i = 0; i < 60; ++i) {
      exec("INSERT INTO items (id, kind, name, storage, added_at, updated_at) "
           "VALUES (?, 'other', 'x', 'managed', 1, 1)",
           {c.name + "x" + std::to_string(i)});
      others.push_back(rid(c.name + "x" + std::to_string(i)));
    }
    int n = 0;
    for (size_t i = 0; i < others.size() && n < c.good_pairs; ++i) {
      for (size_t j = i + 1; j < others.size() && n < c.good_pairs; ++j, ++n) {
        exec("INSERT INTO dup_pairs (a_rid, b_rid, diff) VALUES (?, ?, 0.2)",
             {others[i], others[j]});
      }
    }
    for (size_t k = 0; k < c.bad.size(); ++k) {
      exec("INSERT INTO dup_pairs (a_rid, b_rid, diff) VALUES (?, ?, ?)",
           {rids[k], rids[9], c.bad[k]});
    }
    ASSERT_TRUE(lookRepair(*lib_, kCtx));
    EXPECT_EQ(pairs(), c.want_pairs);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM look_prints WHERE matched = 0"),
              c.want_unmatched);
  }
}

TEST_F(LookMatchTest, ResetClearsEveryPairAndState) {
  const int64_t a = printed("A", base_);
  const int64_t b = printed("B", base_);
  run();
  ASSERT_EQ(pairs(), 1);
  ASSERT_TRUE(resetLookPrints(internal::Writer(*lib_), kCtx));
  EXPECT_EQ(pairs(), 0);
  EXPECT_EQ(matched(a), 0);
  EXPECT_EQ(matched(b), 0);
}

TEST_F(LookMatchTest, RunLockKeepsOtherTasksOut) {
  std::atomic<bool> released{false};
  std::atomic<bool> saw_released{false};
  std::optional<LookRunLock> held;
  held.emplace(*lib_);
  std::latch started(1);
  std::jthread other([&] {
    started.count_down();
    LookRunLock mine(*lib_);
    saw_released = released.load();
  });
  started.wait();
  released = true;
  held.reset();
  other.join();
  EXPECT_TRUE(saw_released);
}

TEST_F(LookMatchTest, RunLockIsTakenAgainByItsHolder) {
  LookRunLock outer(*lib_);
  // A run on the same task takes it once more and does not wait for itself.
  printed("A", base_);
  EXPECT_EQ(run().Compared, 1);
}

}  // namespace
}  // namespace lumbra::library
