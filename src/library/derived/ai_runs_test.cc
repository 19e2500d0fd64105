#include "library/derived/ai_runs.h"
#include "library/derived/ai_runs_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "library/derived/review_fixture_test.h"
#include "library/derived/vectors.h"
#include "library/library_internal.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using fixture::ms;
using Ids = std::vector<std::string>;
namespace sqlitedb = store::sqlitedb;

class AIRunsTest : public fixture::DerivedTest {
 protected:
  // Inserts an item added at the millisecond, in the Trash when trashed.
  void add(const std::string& id, int64_t added_ms, bool trashed = false,
           bool archived = false) {
    Item it = plain(id);
    it.AddedAt = ms(added_ms);
    if (trashed) it.DeletedAt = ms(added_ms + 1);
    if (archived) it.ArchivedAt = ms(added_ms + 2);
    insert(it);
  }
  static Ids idsOf(const std::vector<Item>& items) {
    Ids out;
    for (const Item& it : items) out.push_back(it.ID);
    return out;
  }
};

TEST_F(AIRunsTest, SetAIRunsStoresTimesAndReplacesTheTaskRun) {
  add("A", 1000);
  ASSERT_TRUE(SetAIRuns(*lib_, kCtx, "A",
                        {{"caption", "m1", "ok", "", {}},
                         {"ocr", "m2", "skipped", "waiting_model", ms(5000)}}));
  auto runs = AIRuns(*lib_, kCtx, std::nullopt);
  ASSERT_TRUE(runs);
  EXPECT_EQ((*runs)["A"]["caption"],
            (AIRun{"caption", "m1", "ok", "", ms(fixture::kNowMS)}));
  EXPECT_EQ((*runs)["A"]["ocr"],
            (AIRun{"ocr", "m2", "skipped", "waiting_model", ms(5000)}));

  // A second run of a task replaces the first; a run of a missing item is
  // dropped without an error.
  ASSERT_TRUE(SetAIRuns(*lib_, kCtx, "A",
                        {{"caption", "m3", "failed", "failed", ms(7000)}}));
  ASSERT_TRUE(
      SetAIRuns(*lib_, kCtx, "gone", {{"caption", "m3", "ok", "", {}}}));
  runs = AIRuns(*lib_, kCtx, std::nullopt);
  ASSERT_TRUE(runs);
  EXPECT_EQ(runs->size(), 1u);
  EXPECT_EQ((*runs)["A"]["caption"].ModelFP, "m3");
  EXPECT_EQ((*runs)["A"]["caption"].At, ms(7000));
  EXPECT_EQ(takeEvents().size(), 0u);
}

TEST_F(AIRunsTest, RefusedRunsWriteNothing) {
  add("A", 1000);
  struct Case {
    const char* name;
    std::vector<AIRun> runs;
    const char* message;
  };
  const Case kCases[] = {
      {"a run without a task",
       {{"caption", "m", "ok", "", {}}, {"", "m", "ok", "", {}}},
       "ai run without a task: invalid request"},
      {"a status the schema refuses",
       {{"caption", "m", "ok", "", {}}, {"ocr", "m", "done", "", {}}},
       "ai runs"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = SetAIRuns(*lib_, kCtx, "A", c.runs);
    ASSERT_FALSE(r);
    EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest))
        << r.error().Message();
    EXPECT_NE(r.error().Message().find(c.message), std::string::npos)
        << r.error().Message();
    EXPECT_EQ(queryInt("SELECT count(*) FROM ai_runs"), 0);
  }
}

TEST_F(AIRunsTest, ReadingRunsKeepsToLiveItems) {
  add("A", 1000);
  add("B", 2000, /*trashed=*/true);
  add("C", 3000, false, /*archived=*/true);
  for (const char* id : {"A", "B", "C"}) {
    ASSERT_TRUE(SetAIRuns(*lib_, kCtx, id, {{"tags", "m", "ok", "", {}}}));
  }
  struct Case {
    std::optional<Ids> ids;
    Ids want;
  };
  const Case kCases[] = {
      {std::nullopt, {"A", "C"}},
      {Ids{}, {}},
      {Ids{"B", "C"}, {"C"}},
  };
  for (const Case& c : kCases) {
    auto runs = AIRuns(*lib_, kCtx, c.ids);
    ASSERT_TRUE(runs);
    Ids got;
    for (const auto& [id, tasks] : *runs) got.push_back(id);
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(AIRunsTest, ForgettingRuns) {
  add("A", 1000);
  add("B", 2000, /*trashed=*/true);
  add("C", 3000);
  ASSERT_TRUE(SetAIRuns(*lib_, kCtx, "A",
                        {{"caption", "m", "failed", "failed", {}},
                         {"ocr", "m", "failed", "timeout", {}},
                         {"tags", "m", "ok", "", {}}}));
  ASSERT_TRUE(
      SetAIRuns(*lib_, kCtx, "B", {{"caption", "m", "failed", "failed", {}}}));
  ASSERT_TRUE(
      SetAIRuns(*lib_, kCtx, "C", {{"caption", "m", "ok", "failed", {}}}));

  // Only runs with the status "failed" and that error go; the ids given back
  // are those of live items.
  auto live = ForgetFailedAIRuns(*lib_, kCtx, "failed");
  ASSERT_TRUE(live) << live.error().Message();
  EXPECT_EQ(*live, Ids{"A"});
  EXPECT_EQ(text("SELECT group_concat(item_id || ':' || task, ' ') FROM "
                 "(SELECT * FROM ai_runs ORDER BY item_id, task)"),
            "A:ocr A:tags C:caption");
  auto again = ForgetFailedAIRuns(*lib_, kCtx, "failed");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());

  ASSERT_TRUE(ForgetAIRun(*lib_, kCtx, "A", "ocr"));
  ASSERT_TRUE(forgetTaskRuns(*lib_, kCtx, "caption"));
  EXPECT_EQ(text("SELECT group_concat(item_id || ':' || task, ' ') FROM "
                 "ai_runs"),
            "A:tags");
}

TEST_F(AIRunsTest, ResetAIPublishesNothingAndLeavesTheTrashAlone) {
  add("A", 1000);
  add("B", 2000, /*trashed=*/true);
  ASSERT_TRUE(SetAIState(*lib_, kCtx, "done", {"A", "B"}));
  ASSERT_TRUE(SetAIRuns(*lib_, kCtx, "A", {{"tags", "m", "ok", "", {}}}));
  ASSERT_TRUE(SetVision(*lib_, kCtx, "A", Vision{.Faces = 2}));
  takeEvents();

  ASSERT_TRUE(ResetAI(*lib_, kCtx));
  EXPECT_EQ(takeEvents().size(), 0u);
  EXPECT_EQ(queryInt("SELECT count(*) FROM ai_runs"), 0);
  EXPECT_EQ(text("SELECT ai_state FROM items WHERE id = 'A'"), "pending");
  EXPECT_EQ(text("SELECT ai_state FROM items WHERE id = 'B'"), "done");
  EXPECT_EQ(queryInt("SELECT count(*) FROM vision"), 1);
  EXPECT_FALSE(libtest::Exists(itemFile("A")));
}

TEST_F(AIRunsTest, LivePageWalksItemsOfOneMillisecondAcrossPageEnds) {
  // Added at: A 1000, B and C in one millisecond (C has the higher rid), D
  // in the Trash, E archived.
  add("A", 1000);
  add("B", 2000);
  add("C", 2000);
  add("D", 3000, /*trashed=*/true);
  add("E", 500, false, /*archived=*/true);
  const Ids kOrder = {"C", "B", "A", "E"};

  auto ids = LiveIDs(*lib_, kCtx);
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, kOrder);

  for (int64_t n : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(n);
    Ids walked;
    PageKey key;
    int pages = 0;
    do {
      auto page = LivePage(*lib_, kCtx, key, n);
      ASSERT_TRUE(page) << page.error().Message();
      for (const Item& it : page->Items) walked.push_back(it.ID);
      // A full page gives a key even when nothing follows; the next call
      // then gives an empty page and the zero key.
      EXPECT_EQ(page->Next.Zero(),
                static_cast<int64_t>(page->Items.size()) < n);
      key = page->Next;
      ASSERT_LT(++pages, 10);
    } while (!key.Zero());
    EXPECT_EQ(walked, kOrder);
    EXPECT_EQ(pages, 4 / n + 1);
  }

  auto first = LivePage(*lib_, kCtx, {}, 2);
  ASSERT_TRUE(first);
  const Item& b = first->Items.back();
  EXPECT_EQ(first->Next, (PageKey{2000, b.Rid}));

  auto none = LivePage(*lib_, kCtx, {}, 0);
  ASSERT_FALSE(none);
  EXPECT_TRUE(core::Is(none.error(), core::ErrInvalidRequest));
}

TEST_F(AIRunsTest, LiveItemsByID) {
  add("A", 1000);
  add("B", 2000, /*trashed=*/true);
  add("C", 3000);
  struct Case {
    std::optional<Ids> ids;
    Ids want;
  };
  const Case kCases[] = {
      {std::nullopt, {"C", "A"}},
      {Ids{}, {}},
      {Ids{"A", "B", "C", "gone"}, {"C", "A"}},
  };
  for (const Case& c : kCases) {
    auto items = LiveItems(*lib_, kCtx, c.ids);
    ASSERT_TRUE(items) << items.error().Message();
    EXPECT_EQ(idsOf(*items), c.want);
  }
}

TEST_F(AIRunsTest, LivePageStatementFollowsTheKeysetCondition) {
  auto st = livePageStatement({2000, 7}, 50);
  EXPECT_NE(st.sql.find("deleted_at IS NULL AND added_at <= ? AND (added_at "
                        "< ? OR rid < ?) ORDER BY added_at DESC, rid DESC "
                        "LIMIT ?"),
            std::string::npos)
      << st.sql;
  EXPECT_EQ(st.args, (sqlitedb::Args{2000, 2000, 7, 50}));
  // The plan walks the index on (deleted_at, added_at) without sorting.
  auto plan = internal::Writer(*lib_).Query(
      kCtx, "EXPLAIN QUERY PLAN " + st.sql, st.args);
  ASSERT_TRUE(plan);
  std::string detail;
  for (const auto& row : plan->rows) detail += sqlitedb::AsString(row[3]) + ";";
  EXPECT_NE(detail.find("items_added"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("TEMP B-TREE"), std::string::npos) << detail;
}

TEST_F(AIRunsTest, VisionRecordsRoundTripInHalfPrecision) {
  add("A", 1000);
  const float kInf = std::numeric_limits<float>::infinity();
  Vision v;
  // Exact halves, then values that round: 65520 overflows to infinity,
  // 1 + 2^-11 is a tie that stays on the even 1, 1 + 3 * 2^-11 a tie that
  // goes up, 2^-25 is a tie at zero and 1.5 * 2^-25 rounds to the smallest
  // subnormal.
  v.FeaturePrint = {1.0f,
                    -0.5f,
                    65504.0f,
                    std::ldexp(1.0f, -24),
                    65520.0f,
                    1.0f + std::ldexp(1.0f, -11),
                    1.0f + 3 * std::ldexp(1.0f, -11),
                    std::ldexp(1.0f, -25),
                    1.5f * std::ldexp(1.0f, -25),
                    -0.0f};
  v.Aesthetics = 0.25;
  v.Utility = true;
  v.Labels = {{"cat", 0.9}, {"sofa", 0.4}};
  v.Faces = 3;
  v.ModelFP = "vision-1";
  ASSERT_TRUE(SetVision(*lib_, kCtx, "A", v));
  EXPECT_EQ(queryInt("SELECT length(feature_print) FROM vision"), 20);
  EXPECT_EQ(text("SELECT hex(substr(feature_print, 1, 4)) FROM vision"),
            "003C00B8");

  auto got = VisionOf(*lib_, kCtx, "A");
  ASSERT_TRUE(got);
  ASSERT_TRUE(got->has_value());
  const std::vector<float> kWant = {1.0f,
                                    -0.5f,
                                    65504.0f,
                                    std::ldexp(1.0f, -24),
                                    kInf,
                                    1.0f,
                                    1.0f + 4 * std::ldexp(1.0f, -11),
                                    0.0f,
                                    std::ldexp(1.0f, -24),
                                    -0.0f};
  EXPECT_EQ((*got)->FeaturePrint, kWant);
  EXPECT_TRUE(std::signbit((*got)->FeaturePrint.back()));
  Vision want = v;
  want.FeaturePrint = kWant;
  EXPECT_EQ(**got, want);

  // A NaN stays a NaN.
  ASSERT_TRUE(
      SetVision(*lib_, kCtx, "A", Vision{.FeaturePrint = {std::nanf("")}}));
  got = VisionOf(*lib_, kCtx, "A");
  ASSERT_TRUE(got && got->has_value());
  ASSERT_EQ((*got)->FeaturePrint.size(), 1u);
  EXPECT_TRUE(std::isnan((*got)->FeaturePrint[0]));
}

// Look-alike search keeps the feature prints in memory: every vision write,
// even one that finds no item, must send it back to the database.
TEST_F(AIRunsTest, StoringAVisionRecordMarksThePrintsStale) {
  add("A", 1000);
  Prints& prints = internal::Indexes(*lib_).prints;
  for (std::string id : {"A", "gone"}) {
    {
      std::lock_guard lock(prints.mu);
      prints.stale = false;
    }
    ASSERT_TRUE(SetVision(*lib_, kCtx, id, Vision{.FeaturePrint = {1, 2}}));
    std::lock_guard lock(prints.mu);
    EXPECT_TRUE(prints.stale) << id;
  }
}

TEST_F(AIRunsTest, VisionRecordsReadWhatTheyCan) {
  add("A", 1000);
  // No record; a record of a missing item is not stored and is no error.
  auto none = VisionOf(*lib_, kCtx, "A");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(SetVision(*lib_, kCtx, "gone", Vision{.Faces = 1}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM vision"), 0);

  // An empty print and no score are stored as NULL and read as absent.
  ASSERT_TRUE(SetVision(*lib_, kCtx, "A", Vision{.ModelFP = "v"}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM vision WHERE feature_print IS NULL "
                     "AND aesthetics IS NULL AND labels = '[]'"),
            1);
  struct Case {
    const char* labels;
    std::vector<VisionLabel> want;
  };
  const Case kCases[] = {
      {R"([{"id":"dog","confidence":0.5}])", {{"dog", 0.5}}},
      {R"([{"id":"dog","confidence":0.5},3])", {}},
      {R"([{"id":7}])", {}},
      {R"({"id":"dog"})", {}},
      {"not json", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.labels);
    exec("UPDATE vision SET labels = ?", {c.labels});
    auto got = VisionOf(*lib_, kCtx, "A");
    ASSERT_TRUE(got && got->has_value());
    EXPECT_FALSE((*got)->Aesthetics.has_value());
    EXPECT_TRUE((*got)->FeaturePrint.empty());
    EXPECT_EQ((*got)->Labels, c.want);
  }
}

}  // namespace
}  // namespace lumbra::library
