#include "engine/pressure.h"

#include "core/format.h"
#include "core/log.h"
#include "engine/internal.h"

namespace lumbra::engine {

namespace {
using namespace std::chrono_literals;
const std::map<jobs::Lane, jobs::Priority> kHold = {{"gpu", 10}};
core::Time::duration D(Duration d) { return std::chrono::duration_cast<core::Time::duration>(d); }
}  // namespace

PressureHold::PressureHold(PressureOptions opts)
    : o_(std::move(opts)),
      tasks_(std::make_shared<internal::Tasks>()),
      guard_(std::make_shared<Guard>()) {
  guard_->self = this;
  if (o_.Warn <= Duration(0)) o_.Warn = 60s;
  if (o_.Calm <= Duration(0)) o_.Calm = 60s;
  if (o_.MaxHold <= Duration(0)) o_.MaxHold = 600s;
  if (o_.Breather <= Duration(0)) o_.Breather = 120s;
  if (o_.Every <= Duration(0)) o_.Every = 15s;
  if (!o_.Logf) o_.Logf = [](const std::string&) {};
  if (!o_.Clock) o_.Clock = SystemClock();
}

PressureHold::~PressureHold() {
  Stop();
  {
    std::lock_guard lock(guard_->mu);
    guard_->self = nullptr;
  }
  tasks_->CloseAndWait();
}

void PressureHold::Report(std::string_view level) {
  std::lock_guard lock(mu_);
  core::Time now = o_.Clock->Now();
  if (stopped_ || now < breather_) return;
  if (level == "warning") {
    warn_until_ = now + D(o_.Warn);
    if (critical_ && calm_ == core::Time{}) calm_ = now;
    HoldLocked(now, false);
  } else if (level == "critical") {
    critical_ = true;
    calm_ = {};
    HoldLocked(now, true);
  } else if (level == "normal") {
    if (critical_ && calm_ == core::Time{}) calm_ = now;
  } else {
    return;
  }
  PlanLocked(now);
}

void PressureHold::HoldLocked(core::Time now, bool critical) {
  if (held_) return;
  held_ = true;
  since_ = now;
  if (critical) {
    o_.Logf(core::Sprintf(
        "memory pressure critical: background AI work waits until it is gone (at most %s)",
        DurationText(o_.MaxHold)));
  } else {
    o_.Logf(core::Sprintf("memory pressure warning: background AI work waits %s",
                          DurationText(o_.Warn)));
  }
  if (o_.Sched) o_.Sched->HoldFor("memory", kHold);
  ChangedLocked(true);
}

void PressureHold::ReleaseLocked(const std::string& reason) {
  held_ = critical_ = false;
  calm_ = warn_until_ = {};
  o_.Logf("memory pressure: background AI work goes on (" + reason + ")");
  if (o_.Sched) o_.Sched->HoldFor("memory", {});
  ChangedLocked(false);
}

void PressureHold::ChangedLocked(bool on) {
  if (!o_.Changed) return;
  auto fn = o_.Changed;
  tasks_->Go([fn, on] { fn(on); });
}

void PressureHold::PlanLocked(core::Time now) {
  Duration delay{};
  if (critical_) {
    delay = o_.Every;
  } else if (held_) {
    delay = std::max<Duration>(warn_until_ - now, 1ms);
  } else if (breather_ != core::Time{}) {
    delay = std::max<Duration>(breather_ - now, 1ms);
  } else {
    return;
  }
  if (timer_) return;
  std::weak_ptr<Guard> weak = guard_;
  timer_ = o_.Clock->After(delay, [weak] {
    auto g = weak.lock();
    if (!g) return;
    std::lock_guard lock(g->mu);
    if (g->self != nullptr) g->self->Tick();
  });
}

void PressureHold::Tick() {
  std::optional<std::string> level;
  if (o_.Level) {
    if (auto l = o_.Level()) level = *l;
  }
  std::lock_guard lock(mu_);
  timer_.reset();
  if (stopped_) return;
  core::Time now = o_.Clock->Now();
  if (held_ && critical_) {
    if (level) {
      if (*level == "critical") {
        calm_ = {};
      } else if (calm_ == core::Time{}) {
        calm_ = now;
      }
    }
    if (now - since_ < D(o_.MaxHold)) {
      if (calm_ != core::Time{} && now - calm_ >= D(o_.Calm)) {
        critical_ = false;
        if (now >= warn_until_) {
          ReleaseLocked("under critical for " + DurationText(o_.Calm));
        }
      }
    } else {
      breather_ = now + D(o_.Breather);
      ReleaseLocked("held for " + DurationText(o_.MaxHold) + "; checking again in " +
                    DurationText(o_.Breather));
    }
  } else if (held_) {
    if (now >= warn_until_) ReleaseLocked("a warning holds it " + DurationText(o_.Warn));
  } else if (breather_ != core::Time{} && now >= breather_) {
    breather_ = {};
    if (level && *level == "critical") {
      critical_ = true;
      HoldLocked(now, true);
    }
  }
  PlanLocked(now);
}

void PressureHold::Stop() {
  std::lock_guard lock(mu_);
  if (stopped_) return;
  stopped_ = true;
  if (timer_) timer_->Stop();
  timer_.reset();
  if (held_) {
    held_ = critical_ = false;
    if (o_.Sched) o_.Sched->HoldFor("memory", {});
  }
}

}  // namespace lumbra::engine
