// The engine supervisor: one lumbra-engine worker process per role, started,
// greeted, restarted with back-off after a crash, stopped when idle, and the
// one road of every engine call.
#ifndef LUMBRA_ENGINE_SUPERVISOR_H_
#define LUMBRA_ENGINE_SUPERVISOR_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "core/error.h"
#include "core/records.h"
#include "engine/clock.h"
#include "engine/family.h"
#include "engine/proto/proto.h"
#include "engine/protocol/handshake.h"
#include "engine/protocol/memory.h"

namespace lumbra::engine {

using proto::Role;

// "engine worker exited: engine unavailable": a call whose worker ended; it
// wraps core::ErrEngineUnavailable.
const core::Error& WorkerExited();

using WorkerState = std::string;  // "stopped", "starting", "ready", "failed"
using FailReason = std::string;   // "missing", "updated", "start", "handshake",
                                  // "protocol", "stuck", "crashed"

// A copy of one worker's state.
struct WorkerStatus {
  Role role = Role::gpu;
  WorkerState state = "stopped";
  int64_t pid = 0;
  std::optional<protocol::HelloResult> hello;
  std::optional<protocol::StatsResult> stats;
  std::vector<std::string> running;  // job ids in flight, sorted
  std::string err;
  FailReason reason;
  std::string stderrTail;
  int64_t restarts = 0;
  core::Time restartAt{};  // zero: none planned
  bool idle = false;
  bool woke = false;
  core::Time since{};
};

// "engine.status": a worker's state changed.
struct StatusChanged : core::Event {
  WorkerStatus status;
  std::string_view Topic() const override { return "engine.status"; }
};
// "engine.notify": a note of the engine that names no pending call.
struct Notified : core::Event {
  Role role = Role::gpu;
  proto::Message message;
  std::string_view Topic() const override { return "engine.notify"; }
};
// "engine.memory": the engine reported memory pressure.
struct MemoryPressure : core::Event {
  Role role = Role::gpu;
  protocol::MemoryParams params;
  std::string_view Topic() const override { return "engine.memory"; }
};

// Receives the notes of one call (job.progress, llm.token, log).
using NoteFunc = std::function<void(const proto::Message&)>;

struct Config {
  std::string Bin;                // the program; empty: not found
  std::vector<Role> Roles;        // started by Start; default {gpu}
  std::vector<Role> OnDemand;     // started by their first call
  std::string AppVersion;
  std::string CacheDir;
  bool Offline = false;
  std::string LogDir;             // worker logs; empty: none
  core::Bus* Bus = nullptr;
  std::function<void(const core::LogEntry&)> Log;  // else LogAppended on Bus
  std::function<void(Role)> Prepare;
  int64_t MemoryBudget = 0;       // bytes; 0 or less: automatic
  std::optional<FamilyMemory> Family;
  Duration IdleUnload{};          // 0: off
  Duration IdleExit{};            // 0: never
  // The time limit of a call; absent: the catalogue's DefaultDeadline.
  std::function<Duration(std::string_view method, std::string_view params)> JobTimeout;
  Duration HelloTimeout{};        // 30 s
  int MaxRestarts = 0;            // 3
  Duration RestartWindow{};       // 600 s
  Duration CancelGrace{};         // 5 s
  Duration StatsEvery{};          // 2 s; below 0: no polling
  std::vector<std::string> Env;   // "NAME=value", last in the environment
  std::function<bool()> Stale;
  std::function<void(const std::string&)> Logf;  // the supervisor's own lines
  std::shared_ptr<engine::Clock> Clock;          // SystemClock() when absent
};

class Supervisor {
 public:
  virtual ~Supervisor() = default;
  // One call: params and the result are raw JSON ("" for none); job_id is
  // empty for calls that are not jobs.
  virtual core::Result<std::string> Call(const core::Context& ctx, Role role,
                                         std::string_view job_id, std::string_view method,
                                         std::string_view params, NoteFunc notify) = 0;
  virtual core::Result<void> Restart(Role role) = 0;
  virtual void SetCacheDir(std::string dir) = 0;
  virtual void SetIdleUnload(Duration d) = 0;
  virtual void SetMemoryBudget(int64_t bytes) = 0;
  virtual core::Result<void> Start(const core::Context& ctx) = 0;
  virtual std::vector<WorkerStatus> Status() = 0;
  virtual void Stop() = 0;
};

std::unique_ptr<Supervisor> NewSupervisor(Config cfg);

// The engine program: $KOV_ENGINE (through the environment override), else
// folder/engine/lumbra-engine, else folder/linux-<arch>/engine/lumbra-engine;
// "" when none exists.
std::string Find(const std::string& folder);

// The effective memory budget in bytes of the settings, the others' loaded
// bytes, the physical memory p (0: unknown) and whether a family takes part.
int64_t BudgetOf(int64_t budget, bool family, uint64_t physical, int64_t others);

}  // namespace lumbra::engine

#endif  // LUMBRA_ENGINE_SUPERVISOR_H_
