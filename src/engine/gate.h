// The scheduling gate in front of the supervisor: gpu job calls one at a
// time, the highest priority first and among equals the earliest; a hold
// lets only the foreground level through; media job calls within their
// slots. Priorities travel in contexts.
#ifndef LUMBRA_ENGINE_GATE_H_
#define LUMBRA_ENGINE_GATE_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/context.h"
#include "engine/supervisor.h"
#include "jobs/records.h"

namespace lumbra::engine {

// The foreground level: only calls of this priority or more pass a hold.
inline constexpr jobs::Priority kForeground = 10;

// A child context carrying priority with a fresh order number (and the wait
// callback of an existing value).
core::Context WithPriority(const core::Context& ctx, jobs::Priority priority);
// The priority and true when ctx carries one; (0, false) otherwise.
std::pair<jobs::Priority, bool> PriorityOf(const core::Context& ctx);
// A child context whose calls tell fn when they start (true) and stop
// (false) waiting at the gate; the priority, if any, is kept.
core::Context OnWait(const core::Context& ctx, std::function<void(bool)> fn);

class Gate : public Supervisor {
 public:
  // inner must outlive the gate.
  explicit Gate(Supervisor* inner, int media_slots = 2);

  core::Result<std::string> Call(const core::Context& ctx, Role role, std::string_view job_id,
                                 std::string_view method, std::string_view params,
                                 NoteFunc notify) override;
  core::Result<void> Restart(Role role) override { return inner_->Restart(role); }
  void SetCacheDir(std::string dir) override { inner_->SetCacheDir(std::move(dir)); }
  void SetIdleUnload(Duration d) override { inner_->SetIdleUnload(d); }
  void SetMemoryBudget(int64_t bytes) override { inner_->SetMemoryBudget(bytes); }
  core::Result<void> Start(const core::Context& ctx) override { return inner_->Start(ctx); }
  std::vector<WorkerStatus> Status() override { return inner_->Status(); }
  void Stop() override { inner_->Stop(); }

  void SetHold(bool on);
  bool Held();
  // The gpu job calls waiting for their turn.
  int Waiting();
  // Hands out the turn again.
  void Poke();

 private:
  struct Waiter;
  core::Result<void> Acquire(const core::Context& ctx);
  void Release();
  void DispatchLocked();
  core::Result<void> TakeSlot(const core::Context& ctx);
  void GiveSlot();

  Supervisor* inner_;
  std::mutex mu_;
  bool running_ = false;
  bool held_ = false;
  std::vector<std::shared_ptr<Waiter>> queue_;
  // The media slots.
  std::mutex slot_mu_;
  std::condition_variable slot_cv_;
  int slots_free_;
};

}  // namespace lumbra::engine

#endif  // LUMBRA_ENGINE_GATE_H_
