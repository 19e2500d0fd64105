// The GPU job tracker and the engine gate.
#include "domain/gpu.h"

#include <mutex>

#include "domain/library.h"
#include "engine/gate.h"
#include "jobs/records.h"

namespace lumbra::domain {

bool GpuJobs::Note(const jobs::Updated& update) {
  if (update.Job.Lane != jobs::kLaneGPU || !update.Chunk.empty()) return false;
  const bool active = jobs::Active(update.Job.State);
  std::lock_guard lock(mu_);
  const bool was = ids_.contains(update.Job.ID);
  if (active) {
    ids_.insert(update.Job.ID);
  } else {
    ids_.erase(update.Job.ID);
  }
  return was && !active;
}

bool GpuJobs::Busy() const {
  std::lock_guard lock(mu_);
  return !ids_.empty();
}

void Library::trackGpuJobs() {
  keep(core::On<jobs::Updated>(Bus.get(), [this](const jobs::Updated& u) {
    // The tracker's lock is released before the engine's is taken.
    if (!gpu_jobs_.Note(u)) return;
    engine::Gate* gate = nullptr;
    {
      std::lock_guard lock(engine_mu_);
      gate = gate_view_;
    }
    // A held engine call may now go through.
    if (gate != nullptr) gate->Poke();
  }));
}

engine::Supervisor* Library::GateEngine(engine::Supervisor* sup) {
  std::lock_guard lock(engine_mu_);
  if (auto* given = dynamic_cast<engine::Gate*>(sup)) {
    gate_view_ = given;
  } else {
    gate_ = std::make_unique<engine::Gate>(sup, 2);
    gate_view_ = gate_.get();
  }
  return gate_view_;
}

engine::Supervisor* Library::MediaSupervisor() const {
  std::lock_guard lock(engine_mu_);
  return gate_view_;
}

bool Library::GpuBusy() const { return gpu_jobs_.Busy(); }

}  // namespace lumbra::domain
