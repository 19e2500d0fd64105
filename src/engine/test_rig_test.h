// A supervisor over the stand-in engine on a clock the test drives, with
// every published status, log line and log entry kept for the test.
#ifndef LUMBRA_ENGINE_TEST_RIG_TEST_H_
#define LUMBRA_ENGINE_TEST_RIG_TEST_H_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/records.h"
#include "engine/clock.h"
#include "engine/supervisor.h"
#include "testutil/testutil.h"

namespace lumbra::engine {

class Rig {
 public:
  // Canned data for the stand-in ("" for none).
  explicit Rig(const std::string& canned = "", std::function<void(Config&)> adjust = nullptr) {
    clock = std::make_shared<FakeClock>();
    if (!canned.empty()) testutil::WriteFile(dir.Join("canned.json"), canned);
    cfg.Bin = LUMBRA_STANDIN;
    cfg.Clock = clock;
    cfg.Bus = &bus;
    cfg.StatsEvery = Duration(-1);
    cfg.Env = {"LUMBRA_STANDIN_LOG=" + dir.Join("requests.log")};
    if (!canned.empty()) cfg.Env.push_back("LUMBRA_STANDIN_DATA=" + dir.Join("canned.json"));
    cfg.Logf = [this](const std::string& line) {
      std::lock_guard lock(mu);
      lines.push_back(line);
      cv.notify_all();
    };
    cfg.Log = [this](const core::LogEntry& e) {
      std::lock_guard lock(mu);
      entries.push_back(e);
      cv.notify_all();
    };
    if (adjust) adjust(cfg);
    unsubscribe = bus.Subscribe(
        [this](const core::Event& ev) {
          std::lock_guard lock(mu);
          if (auto* s = dynamic_cast<const StatusChanged*>(&ev)) statuses.push_back(s->status);
          cv.notify_all();
        },
        {"engine.status"});
    sup = NewSupervisor(cfg);
  }
  ~Rig() {
    sup.reset();
    unsubscribe();
  }

  // Waits (20 s at most) until pred holds over what was kept.
  bool Until(const std::function<bool()>& pred) {
    // Some conditions read the supervisor rather than what was kept: look
    // again every few milliseconds too.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::unique_lock lock(mu);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > until) return false;
      cv.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
  }
  // The newest published status of role, waiting until pred holds for it.
  WorkerStatus WaitStatus(Role role, const std::function<bool(const WorkerStatus&)>& pred) {
    WorkerStatus found;
    bool ok = Until([&] {
      for (auto it = statuses.rbegin(); it != statuses.rend(); ++it) {
        if (it->role != role) continue;
        if (pred(*it)) {
          found = *it;
          return true;
        }
        return false;
      }
      return false;
    });
    EXPECT_TRUE(ok) << "no such status of " << protocol::RoleText(role);
    return found;
  }
  WorkerStatus WaitState(Role role, const std::string& state) {
    return WaitStatus(role, [&](const WorkerStatus& s) { return s.state == state; });
  }
  bool HasLine(const std::string& line) {
    return Until([&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
  }
  // The states of role in the order they were published.
  std::vector<std::string> States(Role role) {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& s : statuses) {
      if (s.role == role && (out.empty() || out.back() != s.state)) out.push_back(s.state);
    }
    return out;
  }
  std::string Requests() { return testutil::ReadFile(dir.Join("requests.log")); }

  testutil::TempDir dir;
  std::shared_ptr<FakeClock> clock;
  core::Bus bus;
  Config cfg;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<WorkerStatus> statuses;
  std::vector<std::string> lines;
  std::vector<core::LogEntry> entries;
  core::Unsubscribe unsubscribe;
  std::unique_ptr<Supervisor> sup;
};

}  // namespace lumbra::engine

#endif  // LUMBRA_ENGINE_TEST_RIG_TEST_H_
