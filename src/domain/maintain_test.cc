#include "domain/maintain.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/format.h"
#include "domain/timers_testing_test.h"

namespace lumbra::domain {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

// Runs MaintainLoop on a thread over stand-ins that write what they were
// asked into one journal; the test moves the clock from wait to wait.
class MaintainTest : public ::testing::Test {
 protected:
  MaintainTest() {
    u_.Maintain = [this](const core::Context& ctx) -> core::Result<void> {
      note("maintain");
      if (fail_maintain_) return core::Fail(ctx.Done() ? "ended" : "disk full");
      return {};
    };
    u_.Sweep = [this](const core::Context&) { note("sweep"); };
    u_.Idle = [this] {
      std::lock_guard lock(mu_);
      return idle_;
    };
    u_.Opened = [] { return std::vector<std::string>{"L1", "L2"}; };
    u_.Compact = [this](const core::Context&,
                        std::string_view id) -> core::Result<int64_t> {
      note("compact " + std::string(id));
      if (id == "L1") return core::Fail("locked");
      return int64_t{3 * 1024 * 1024 + 5};
    };
    u_.Prune = [this](const core::Context&, core::Time before) -> core::Result<void> {
      note("prune " + std::to_string(std::chrono::duration_cast<std::chrono::hours>(
                                          clock_.Now() - before)
                                          .count()) +
           "h");
      return core::Fail("busy");
    };
    u_.Now = [this] { return clock_.Now(); };
    u_.After = testing::AfterOf(clock_);
    u_.Log = [this](std::string_view line) { note("log " + std::string(line)); };
  }
  ~MaintainTest() override {
    cancel_();
    if (loop_.joinable()) loop_.join();
  }

  void Start() {
    loop_ = std::thread([this] { MaintainLoop(ctx_, u_); });
  }
  // Waits for the loop's next wait, checks its length, lets it pass and
  // waits for the pass to end in the next wait; the pass's journal.
  std::vector<std::string> Pass(core::Time::duration want_wait) {
    EXPECT_TRUE(testing::WaitArmed(clock_, want_wait));
    clock_.Advance(want_wait);
    EXPECT_TRUE(testing::WaitArmed(clock_, kMaintainEvery));
    std::lock_guard lock(mu_);
    return std::exchange(journal_, {});
  }
  void SetIdle(bool idle) {
    std::lock_guard lock(mu_);
    idle_ = idle;
  }

  FakeClock clock_;
  Upkeep u_;
  bool fail_maintain_ = false;
  std::pair<core::Context, std::function<void()>> cancelling_ =
      core::WithCancel(core::Context::Background());
  core::Context ctx_ = cancelling_.first;
  std::function<void()> cancel_ = cancelling_.second;
  std::thread loop_;
  std::mutex mu_;
  std::vector<std::string> journal_;

 private:
  void note(std::string line) {
    std::lock_guard lock(mu_);
    journal_.push_back(std::move(line));
  }

  bool idle_ = false;
};

TEST_F(MaintainTest, DailyWorkComesOnTheFirstPassAndThenOnceADay) {
  Start();
  using J = std::vector<std::string>;
  EXPECT_EQ(Pass(1min), (J{"maintain", "sweep", "prune 168h",
                           "log jobs: housekeeping: busy"}));
  // The scheduler was busy: compaction waits for the next idle pass.
  SetIdle(true);
  EXPECT_EQ(Pass(6h), (J{"maintain", "compact L1", "log library L1: locked",
                         "compact L2",
                         "log library L2: compacted, 3 MB given back"}));
  EXPECT_EQ(Pass(6h), (J{"maintain"}));
  EXPECT_EQ(Pass(6h), (J{"maintain"}));
  // A day after the first pass: the sweep and the pruning again; the
  // compaction only a day after its own.
  EXPECT_EQ(Pass(6h), (J{"maintain", "sweep", "prune 168h",
                         "log jobs: housekeeping: busy"}));
  EXPECT_EQ(Pass(6h), (J{"maintain", "compact L1", "log library L1: locked",
                         "compact L2",
                         "log library L2: compacted, 3 MB given back"}));
}

TEST_F(MaintainTest, FailuresAreLoggedAndTheLoopGoesOn) {
  fail_maintain_ = true;
  u_.Prune = nullptr;  // a scheduler that offers no pruning
  Start();
  using J = std::vector<std::string>;
  EXPECT_EQ(Pass(1min),
            (J{"maintain", "log library: maintenance: disk full", "sweep"}));
  EXPECT_EQ(Pass(6h), (J{"maintain", "log library: maintenance: disk full"}));
}

TEST_F(MaintainTest, EndsWithItsContextWithoutAPass) {
  Start();
  ASSERT_TRUE(testing::WaitArmed(clock_, kMaintainFirst));
  cancel_();
  loop_.join();
  std::lock_guard lock(mu_);
  EXPECT_TRUE(journal_.empty());
}

}  // namespace
}  // namespace lumbra::domain
