#include "jobs/memstore.h"

#include <gtest/gtest.h>

namespace lumbra::jobs {
namespace {

Job MakeJob(std::string id, std::string state, int64_t created_ms, int64_t finished_ms = 0,
            std::vector<std::string> after = {}) {
  Job j;
  j.ID = std::move(id);
  j.Kind = "library.ingest";
  j.Lane = "io";
  j.State = std::move(state);
  j.Created = core::FromUnixMilli(created_ms);
  if (finished_ms != 0) j.Finished = core::FromUnixMilli(finished_ms);
  j.After = std::move(after);
  return j;
}

std::vector<std::string> IDs(const core::Result<std::vector<Job>>& jobs) {
  std::vector<std::string> out;
  if (!jobs) return {"error: " + jobs.error().Message()};
  for (const auto& j : *jobs) out.push_back(j.ID);
  return out;
}

class MemStoreTest : public ::testing::Test {
 protected:
  void Save(const Job& j) { ASSERT_TRUE(store.SaveJob(ctx, j)); }
  std::vector<std::string> All() {
    Filter f;
    f.States = AllStates();
    return IDs(store.LoadJobs(ctx, f));
  }
  core::Context ctx = core::Context::Background();
  MemStore store;
};

TEST_F(MemStoreTest, LoadsInOrderOfCreationThenIdWithLimit) {
  Save(MakeJob("c", "queued", 10));
  Save(MakeJob("b", "running", 20));
  Save(MakeJob("a", "waiting", 20));
  Save(MakeJob("d", "succeeded", 5, 6));
  EXPECT_EQ(IDs(store.LoadJobs(ctx, Filter{})), (std::vector<std::string>{"c", "a", "b"}));
  Filter limited;
  limited.Limit = 2;
  EXPECT_EQ(IDs(store.LoadJobs(ctx, limited)), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(All(), (std::vector<std::string>{"d", "c", "a", "b"}));
}

TEST_F(MemStoreTest, SaveReplacesAndKeepsAfterInOrder) {
  Job j = MakeJob("a", "queued", 1, 0, {"y", "x"});
  Save(j);
  j.State = "failed";
  j.After = {"x"};
  Save(j);
  Filter f;
  f.States = AllStates();
  auto jobs = store.LoadJobs(ctx, f);
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_EQ(jobs->front().State, "failed");
  EXPECT_EQ(jobs->front().After, std::vector<std::string>{"x"});
}

TEST_F(MemStoreTest, RefusesJobsWithoutIdOrKindAndEndedContexts) {
  Job no_kind = MakeJob("a", "queued", 1);
  no_kind.Kind.clear();
  EXPECT_TRUE(core::Is(store.SaveJob(ctx, no_kind).error(), core::ErrInvalidRequest));
  EXPECT_TRUE(core::Is(store.SaveJob(ctx, MakeJob("", "queued", 1)).error(), core::ErrInvalidRequest));
  auto [ended, cancel] = core::WithCancel(ctx);
  cancel();
  EXPECT_FALSE(store.SaveJob(ended, MakeJob("b", "queued", 1)));
  EXPECT_FALSE(store.LoadJobs(ended, Filter{}));
  EXPECT_TRUE(All().empty());
}

TEST_F(MemStoreTest, SaveJobsKeepsTheLastCopyAndIsAllOrNothing) {
  Save(MakeJob("x", "queued", 1));
  ASSERT_TRUE(store.SaveJobs(ctx, {MakeJob("a", "queued", 2), MakeJob("x", "running", 1),
                                   MakeJob("a", "succeeded", 2, 3)}));
  Filter f;
  f.States = AllStates();
  auto jobs = store.LoadJobs(ctx, f);
  ASSERT_TRUE(jobs);
  std::vector<std::string> states;
  for (const auto& j : *jobs) states.push_back(j.ID + " " + j.State);
  EXPECT_EQ(states, (std::vector<std::string>{"x running", "a succeeded"}));

  // One bad job refuses the group before anything of it is stored.
  auto refused = store.SaveJobs(ctx, {MakeJob("b", "queued", 4), MakeJob("x", "failed", 1),
                                      MakeJob("", "queued", 5)});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(core::Is(refused.error(), core::ErrInvalidRequest));
  EXPECT_EQ(All(), (std::vector<std::string>{"x", "a"}));
  jobs = store.LoadJobs(ctx, f);
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->front().State, "running");
}

TEST_F(MemStoreTest, DeleteKeepsWhatAKeptJobWaitsFor) {
  // c (waiting) -> b (failed, old) -> a (succeeded, old); z old and alone;
  // i interrupted and old; n finished after the cutoff.
  Save(MakeJob("a", "succeeded", 1, 10));
  Save(MakeJob("b", "failed", 2, 10, {"a"}));
  Save(MakeJob("c", "waiting", 3, 0, {"b"}));
  Save(MakeJob("z", "cancelled", 4, 10));
  Save(MakeJob("i", "interrupted", 5, 10));
  Save(MakeJob("n", "succeeded", 6, 500));
  Save(MakeJob("u", "failed", 7, 0));  // no finish time
  ASSERT_TRUE(store.DeleteJobs(ctx, core::FromUnixMilli(100)));
  EXPECT_EQ(All(), (std::vector<std::string>{"a", "b", "c", "i", "n", "u"}));

  // Once the waiting job is itself finished and old, the whole chain goes.
  Save(MakeJob("c", "cancelled", 3, 20, {"b"}));
  ASSERT_TRUE(store.DeleteJobs(ctx, core::FromUnixMilli(100)));
  EXPECT_EQ(All(), (std::vector<std::string>{"i", "n", "u"}));
}

}  // namespace
}  // namespace lumbra::jobs
