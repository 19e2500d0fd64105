#include "library/upkeep/lookalike_job.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "library/derived/look_fixture_test.h"
#include "library/upkeep/dupscan.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;

class LookAlikeJobTest : public fixture::LookPicturesTest {
 protected:
  jobs::Job job(const std::string& kind, const std::string& params) {
    jobs::Job j;
    j.Kind = kind;
    j.Params = params;
    return j;
  }
  std::string params() { return R"({"library":")" + lib_->ID() + R"("})"; }
  LibraryFinder finder() {
    return [this](std::string_view id) -> LibraryPtr {
      ++looked_up_;
      return id == lib_->ID() ? lib_ : nullptr;
    };
  }
  bool pending() {
    auto p = LookAlikesPending(*lib_, kCtx);
    EXPECT_TRUE(p) << p.error().Message();
    return p && *p;
  }
  int looked_up_ = 0;
};

TEST(LookMatchSpecTest, DescribesTheJob) {
  jobs::Spec s = LookMatchSpec("LIB1");
  EXPECT_EQ(s.Kind, "library.lookmatch");
  EXPECT_EQ(s.Lane, "io");
  EXPECT_EQ(s.Priority, -10);
  EXPECT_EQ(s.Title, "Compare pictures");
  EXPECT_EQ(s.Owner, "library:LIB1");
  EXPECT_EQ(s.Params, R"({"library":"LIB1"})");
  EXPECT_TRUE(s.After.empty());
  EXPECT_EQ(s.MaxAttempts, 0);
  EXPECT_TRUE(s.Idempotent);
}

TEST_F(LookAlikeJobTest, RefusesBadParamsAndClosedLibraries) {
  auto exec = LookMatchExecutor(finder());
  struct Case {
    std::string params;
    std::string code;
    std::string message;
    int looked_up;
  };
  const Case cases[] = {
      {R"({})", "invalid_params", "library.lookmatch: bad params: no library", 0},
      {R"({"library":"other"})", "library_closed", "the library is not open", 1},
  };
  for (const Case& c : cases) {
    looked_up_ = 0;
    auto r = exec->Run(kCtx, job("library.lookmatch", c.params), {}, {});
    ASSERT_FALSE(r) << c.params;
    const auto* err = core::As<jobs::Error>(r.error());
    ASSERT_NE(err, nullptr) << c.params;
    EXPECT_EQ(err->Code, c.code);
    EXPECT_EQ(err->Message, c.message);
    EXPECT_EQ(looked_up_, c.looked_up);
  }
}

TEST_F(LookAlikeJobTest, EmptyLibraryReportsNothing) {
  std::vector<jobs::Progress> seen;
  auto r = LookMatchExecutor(finder())->Run(
      kCtx, job("library.lookmatch", params()),
      [&](const jobs::Progress& p) { seen.push_back(p); }, {});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, R"({"Compared":0,"Checked":0,"Pairs":0,"More":false})");
  EXPECT_TRUE(seen.empty());
}

TEST_F(LookAlikeJobTest, PrintsAndMatchesTwoCopies) {
  const int64_t a = picture("A", 300, 200, 20);
  const int64_t b = picture("B", 300, 200, 20);
  EXPECT_TRUE(pending());
  std::vector<jobs::Progress> seen;
  auto r = LookMatchExecutor(finder())->Run(
      kCtx, job("library.lookmatch", params()),
      [&](const jobs::Progress& p) { seen.push_back(p); }, {});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, R"({"Compared":2,"Checked":1,"Pairs":1,"More":false})");
  struct Step {
    std::string stage;
    double fraction;
  };
  const std::vector<Step> want = {
      {"prints", 0}, {"prints", 0.5}, {"compare", 0.5}, {"compare", 1}};
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(seen[i].Stage, want[i].stage) << i;
    EXPECT_DOUBLE_EQ(seen[i].Fraction, want[i].fraction) << i;
    EXPECT_TRUE(seen[i].Message.empty());
  }
  EXPECT_EQ(queryInt("SELECT matched FROM look_prints WHERE item_rid = ?", {a}), 1);
  EXPECT_EQ(queryInt("SELECT matched FROM look_prints WHERE item_rid = ?", {b}), 2);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM dup_pairs WHERE a_rid = ? AND "
                     "b_rid = ? AND diff <= 0.06", {a, b}),
            1);
  EXPECT_FALSE(pending());

  // Trashing the representative leaves its duplicate orphaned: pending.
  exec("UPDATE items SET deleted_at = 5 WHERE rid = ?", {a});
  EXPECT_TRUE(pending());
}

TEST_F(LookAlikeJobTest, PendingCases) {
  struct Case {
    std::string name;
    std::string setup;  // run on the print of the one picture
    bool want;
  } cases[] = {
      {"matched", "", false},
      {"unmatched", "UPDATE look_prints SET matched = 0", true},
      {"old version", "UPDATE look_prints SET version = 1", true},
      {"problem", "UPDATE look_prints SET matched = 0, problem = 'no_thumbnail'",
       false},
      {"no print", "DELETE FROM look_prints", true},
      {"thumbnail not ready",
       "UPDATE items SET thumb_state = 'pending'; DELETE FROM look_prints",
       false},
  };
  picture("A", 120, 80);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("UPDATE items SET thumb_state = 'ready'");
    ASSERT_TRUE(lookAlikesJob(*lib_, kCtx, {}, 0, 1));
    if (!c.setup.empty()) {
      ASSERT_TRUE(internal::Writer(*lib_).Exec(kCtx, c.setup));
    }
    EXPECT_EQ(pending(), c.want);
  }
}

TEST_F(LookAlikeJobTest, DuplicateScanRunsTheLibrarysLookSteps) {
  picture("A", 300, 200, 20);
  picture("B", 300, 200, 20);
  auto r = DupScanExecutor(finder())->Run(
      kCtx, job("library.dupscan", params()), {}, {});
  ASSERT_TRUE(r) << r.error().Message();
  auto report = ScanReportFromJSON(*r);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->Printed, 2);
  EXPECT_EQ(report->Pictures, 2);
  EXPECT_EQ(report->Compared, 2);
  EXPECT_EQ(report->Pairs, 1);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM dup_pairs"), 1);
}

}  // namespace
}  // namespace lumbra::library
