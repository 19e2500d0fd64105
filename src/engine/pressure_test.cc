#include "engine/pressure.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumbra::engine {
namespace {

using namespace std::chrono_literals;

struct Rec : Holder {
  void HoldFor(std::string_view holder, const std::map<jobs::Lane, jobs::Priority>& levels) override {
    EXPECT_EQ(holder, "memory");
    calls.push_back(levels);
  }
  std::vector<std::map<jobs::Lane, jobs::Priority>> calls;
};

struct PressureRig {
  explicit PressureRig(std::function<core::Result<std::string>()> level = nullptr) {
    clock = std::make_shared<FakeClock>();
    PressureOptions o;
    o.Sched = &rec;
    o.Level = std::move(level);
    o.Clock = clock;
    o.Logf = [this](const std::string& l) { lines.push_back(l); };
    hold = std::make_unique<PressureHold>(o);
  }
  bool Held() { return !rec.calls.empty() && !rec.calls.back().empty(); }
  Rec rec;
  std::shared_ptr<FakeClock> clock;
  std::vector<std::string> lines;
  std::unique_ptr<PressureHold> hold;
};

TEST(PressureHoldTest, WarningHoldsForAMinuteAndExtends) {
  PressureRig r;
  r.hold->Report("warning");
  ASSERT_TRUE(r.Held());
  EXPECT_EQ(r.rec.calls[0], (std::map<jobs::Lane, jobs::Priority>{{"gpu", 10}}));
  r.clock->Advance(30s);
  r.hold->Report("warning");
  r.clock->Advance(59s);
  EXPECT_TRUE(r.Held());
  r.clock->Advance(1s);
  EXPECT_FALSE(r.Held());
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "memory pressure warning: background AI work waits 1m0s",
                         "memory pressure: background AI work goes on (a warning holds it 1m0s)"}));
}

TEST(PressureHoldTest, CriticalCalmsDownOrIsCappedWithABreather) {
  std::string level = "normal";
  PressureRig calm([&]() -> core::Result<std::string> { return level; });
  calm.hold->Report("critical");
  calm.clock->Advance(15s);  // first calm reading
  calm.clock->Advance(45s);
  EXPECT_TRUE(calm.Held());
  calm.clock->Advance(15s);
  EXPECT_FALSE(calm.Held());
  EXPECT_EQ(calm.lines.back(), "memory pressure: background AI work goes on (under critical for 1m0s)");

  level = "critical";
  PressureRig stuck([&]() -> core::Result<std::string> { return level; });
  stuck.hold->Report("critical");
  stuck.clock->Advance(599s);
  EXPECT_TRUE(stuck.Held());
  stuck.clock->Advance(1s);
  EXPECT_FALSE(stuck.Held());
  EXPECT_EQ(stuck.lines.back(),
            "memory pressure: background AI work goes on (held for 10m0s; checking again in 2m0s)");
  stuck.hold->Report("critical");  // ignored during the breather
  stuck.clock->Advance(119s);
  EXPECT_FALSE(stuck.Held());
  stuck.clock->Advance(1s);
  EXPECT_TRUE(stuck.Held());  // still critical at the breather's end

  PressureRig failing([]() -> core::Result<std::string> { return core::Fail("no level"); });
  failing.hold->Report("critical");
  failing.clock->Advance(599s);
  EXPECT_TRUE(failing.Held());
  failing.clock->Advance(1s);
  EXPECT_FALSE(failing.Held());
}

TEST(PressureHoldTest, StopLiftsTheHold) {
  PressureRig r;
  r.hold->Report("critical");
  ASSERT_TRUE(r.Held());
  r.hold->Stop();
  EXPECT_FALSE(r.Held());
  r.hold->Report("warning");
  EXPECT_FALSE(r.Held());
  EXPECT_EQ(r.clock->Pending(), 0u);
}

}  // namespace
}  // namespace lumbra::engine
