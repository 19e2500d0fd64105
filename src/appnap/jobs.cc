#include "appnap/jobs.h"

#include <utility>

namespace lumbra::appnap {

Jobs::Jobs(Passkey, HoldFunc hold, std::chrono::nanoseconds linger, AfterFunc after)
    : hold_(std::move(hold)), linger_(linger), after_(std::move(after)) {}

std::shared_ptr<Jobs> Jobs::New(HoldFunc hold, std::chrono::nanoseconds linger,
                                AfterFunc after) {
  return std::make_shared<Jobs>(Passkey{}, std::move(hold), linger, std::move(after));
}

std::shared_ptr<Jobs> NewJobs(HoldFunc hold, std::chrono::nanoseconds linger,
                              AfterFunc after) {
  return Jobs::New(std::move(hold), linger, std::move(after));
}

void Jobs::Update(const jobs::Updated& ev) {
  if (!ev.Chunk.empty()) return;  // partial output, not a change of state
  std::lock_guard lock(mu_);
  if (ev.Job.State == jobs::kRunning) {
    running_.insert(ev.Job.ID);
  } else {
    running_.erase(ev.Job.ID);
  }
  if (running_.empty()) {
    if (release_ && !timer_) {
      uint64_t gen = ++gen_;
      std::weak_ptr<Jobs> self = weak_from_this();
      timer_ = after_(linger_, [self, gen] {
        if (auto j = self.lock()) j->idle(gen);
      });
    }
    return;
  }
  if (timer_) {
    timer_();
    timer_ = nullptr;
    ++gen_;  // a linger already firing finds itself out of date
  }
  if (!release_) {
    release_ = hold_("Lumbra is working: " + ev.Job.Kind);
  }
}

void Jobs::idle(uint64_t gen) {
  Release release;
  {
    std::lock_guard lock(mu_);
    if (gen != gen_) return;
    timer_ = nullptr;
    if (!running_.empty() || !release_) return;
    release = std::move(release_);
    release_ = nullptr;
  }
  release();
}

bool Jobs::Holding() const {
  std::lock_guard lock(mu_);
  return static_cast<bool>(release_);
}

}  // namespace lumbra::appnap
