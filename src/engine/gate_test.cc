#include "engine/gate.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/fake_supervisor_test.h"

namespace lumbra::engine {
namespace {

const auto bg = core::Context::Background();

// Calls that stay in the fake supervisor until the test lets them go.
struct Blocking {
  Blocking() {
    sup.answer = [this](const core::Context&, const FakeSupervisor::Seen& s,
                        const NoteFunc&) -> core::Result<std::string> {
      if (!proto::IsJob(s.method)) return "{}";
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return released > 0; });
      --released;
      return "{}";
    };
  }
  void ReleaseOne() {
    {
      std::lock_guard lock(mu);
      ++released;
    }
    cv.notify_all();
  }
  FakeSupervisor sup;
  std::mutex mu;
  std::condition_variable cv;
  int released = 0;
};

std::vector<std::string> JobIDs(FakeSupervisor& sup) {
  std::vector<std::string> ids;
  for (const auto& s : sup.Seens()) ids.push_back(s.job_id);
  return ids;
}

bool WaitWaiting(Gate& gate, int n) {
  for (int i = 0; i < 4000; ++i) {
    if (gate.Waiting() == n) return true;
    std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(GateTest, HighestPriorityFirstAndHoldsPassForeground) {
  Blocking b;
  Gate gate(&b.sup);
  std::vector<std::thread> threads;
  auto go = [&](std::string id, std::optional<jobs::Priority> prio) {
    core::Context ctx = prio ? WithPriority(bg, *prio) : bg;
    threads.emplace_back([&gate, id, ctx] {
      EXPECT_TRUE(gate.Call(ctx, Role::gpu, id, "embed.text", "{}", nullptr).has_value());
    });
  };
  go("first", 0);
  ASSERT_TRUE(b.sup.WaitSeen(1));
  go("p0", std::nullopt);
  ASSERT_TRUE(WaitWaiting(gate, 1));
  go("p10", 10);
  ASSERT_TRUE(WaitWaiting(gate, 2));
  go("p5", 5);
  ASSERT_TRUE(WaitWaiting(gate, 3));
  for (int i = 0; i < 4; ++i) b.ReleaseOne();
  for (auto& t : threads) t.join();
  EXPECT_EQ(JobIDs(b.sup), (std::vector<std::string>{"first", "p10", "p5", "p0"}));

  // Held: 5 waits while a later 10 passes; lifting the hold lets 5 run.
  Blocking h;
  Gate held(&h.sup);
  held.SetHold(true);
  threads.clear();
  auto go2 = [&](std::string id, jobs::Priority prio) {
    core::Context ctx = WithPriority(bg, prio);
    threads.emplace_back([&held, id, ctx] {
      EXPECT_TRUE(held.Call(ctx, Role::gpu, id, "embed.text", "{}", nullptr).has_value());
    });
  };
  go2("five", 5);
  ASSERT_TRUE(WaitWaiting(held, 1));
  go2("ten", 10);
  ASSERT_TRUE(h.sup.WaitSeen(1));
  EXPECT_EQ(JobIDs(h.sup), (std::vector<std::string>{"ten"}));
  h.ReleaseOne();
  ASSERT_TRUE(WaitWaiting(held, 1));  // still held back
  held.SetHold(false);
  h.ReleaseOne();
  for (auto& t : threads) t.join();
  EXPECT_EQ(JobIDs(h.sup), (std::vector<std::string>{"ten", "five"}));
}

TEST(GateTest, CancelledWaiterLeavesAndWaitIsToldOnlyWhenWaiting) {
  Blocking b;
  Gate gate(&b.sup);
  std::vector<bool> told;
  std::mutex told_mu;
  auto tell = [&](bool w) {
    std::lock_guard lock(told_mu);
    told.push_back(w);
  };
  std::thread first([&] {
    EXPECT_TRUE(gate.Call(OnWait(bg, tell), Role::gpu, "a", "embed.text", "{}", nullptr));
  });
  ASSERT_TRUE(b.sup.WaitSeen(1));
  EXPECT_TRUE(told.empty());  // an uncontended call never waits
  EXPECT_FALSE(PriorityOf(OnWait(bg, tell)).second);
  auto [ctx, cancel] = core::WithCancel(bg);
  std::promise<core::Result<std::string>> out;
  std::thread second([&, ctx = ctx] {
    out.set_value(gate.Call(OnWait(ctx, tell), Role::gpu, "b", "embed.text", "{}", nullptr));
  });
  ASSERT_TRUE(WaitWaiting(gate, 1));
  cancel();
  auto r = out.get_future().get();
  second.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(core::ErrCancelled));
  EXPECT_EQ(gate.Waiting(), 0);
  EXPECT_EQ(told, (std::vector<bool>{true}));
  b.ReleaseOne();
  first.join();
  // The turn is free again.
  b.ReleaseOne();
  EXPECT_TRUE(gate.Call(bg, Role::gpu, "c", "embed.text", "{}", nullptr).has_value());
}

TEST(GateTest, MediaJobsWithinTheirSlots) {
  Blocking b;
  Gate gate(&b.sup, 2);
  std::vector<std::thread> threads;
  for (std::string id : {"m1", "m2", "m3"}) {
    threads.emplace_back([&gate, id] {
      EXPECT_TRUE(gate.Call(bg, Role::media, id, "doc.text", "{}", nullptr).has_value());
    });
    if (id != "m3") ASSERT_TRUE(b.sup.WaitSeen(id == "m1" ? 1 : 2));
  }
  // A call that is no job never waits.
  EXPECT_TRUE(gate.Call(bg, Role::media, "", "media.probe", "{}", nullptr).has_value());
  ASSERT_TRUE(b.sup.WaitSeen(3));
  EXPECT_EQ(b.sup.Seens()[2].method, "media.probe");
  b.ReleaseOne();  // one of the three in the fake ends; the third job starts
  ASSERT_TRUE(b.sup.WaitSeen(4));
  EXPECT_EQ(b.sup.Seens()[3].job_id, "m3");
  for (int i = 0; i < 3; ++i) b.ReleaseOne();
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace lumbra::engine
