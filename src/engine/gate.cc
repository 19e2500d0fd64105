#include "engine/gate.h"

#include <atomic>

#include "engine/internal.h"

namespace lumbra::engine {

namespace {

std::atomic<uint64_t> next_order{0};
const int kPriorityKey = 0;

struct PriorityValue {
  jobs::Priority prio = 0;
  uint64_t order = 0;
  std::function<void(bool)> wait;
};

const PriorityValue* ValueOf(const core::Context& ctx) {
  return static_cast<const PriorityValue*>(ctx.Value(&kPriorityKey));
}

}  // namespace

core::Context WithPriority(const core::Context& ctx, jobs::Priority priority) {
  auto v = std::make_shared<PriorityValue>();
  v->prio = priority;
  v->order = ++next_order;
  if (const PriorityValue* old = ValueOf(ctx)) v->wait = old->wait;
  return core::WithValue(ctx, &kPriorityKey, v);
}

std::pair<jobs::Priority, bool> PriorityOf(const core::Context& ctx) {
  const PriorityValue* v = ValueOf(ctx);
  if (v == nullptr || v->order == 0) return {0, false};
  return {v->prio, true};
}

core::Context OnWait(const core::Context& ctx, std::function<void(bool)> fn) {
  auto v = std::make_shared<PriorityValue>();
  if (const PriorityValue* old = ValueOf(ctx)) {
    v->prio = old->prio;
    v->order = old->order;
  }
  v->wait = std::move(fn);
  return core::WithValue(ctx, &kPriorityKey, v);
}

struct Gate::Waiter {
  jobs::Priority prio = 0;
  uint64_t order = 0;
  std::shared_ptr<internal::Event> ready = std::make_shared<internal::Event>();
  bool done = false;
};

Gate::Gate(Supervisor* inner, int media_slots) : inner_(inner), slots_free_(media_slots) {}

core::Result<std::string> Gate::Call(const core::Context& ctx, Role role, std::string_view job_id,
                                     std::string_view method, std::string_view params,
                                     NoteFunc notify) {
  bool job = proto::IsJob(method);
  if (job && role == Role::media) {
    if (auto r = TakeSlot(ctx); !r) return core::Fail(r.error());
    auto out = inner_->Call(ctx, role, job_id, method, params, std::move(notify));
    GiveSlot();
    return out;
  }
  if (job && role == Role::gpu) {
    if (auto r = Acquire(ctx); !r) return core::Fail(r.error());
    auto out = inner_->Call(ctx, role, job_id, method, params, std::move(notify));
    Release();
    return out;
  }
  return inner_->Call(ctx, role, job_id, method, params, std::move(notify));
}

core::Result<void> Gate::TakeSlot(const core::Context& ctx) {
  if (auto err = ctx.Err()) return core::Fail(*err);
  auto unregister = ctx.AfterDone([this] {
    { std::lock_guard lock(slot_mu_); }
    slot_cv_.notify_all();
  });
  std::unique_lock lock(slot_mu_);
  slot_cv_.wait(lock, [&] { return slots_free_ > 0 || ctx.Done(); });
  bool got = slots_free_ > 0;
  if (got) --slots_free_;
  lock.unlock();
  unregister();
  if (!got) return core::Fail(*ctx.Err());
  return {};
}

void Gate::GiveSlot() {
  {
    std::lock_guard lock(slot_mu_);
    ++slots_free_;
  }
  slot_cv_.notify_all();
}

core::Result<void> Gate::Acquire(const core::Context& ctx) {
  if (auto err = ctx.Err()) return core::Fail(*err);
  const PriorityValue* v = ValueOf(ctx);
  auto w = std::make_shared<Waiter>();
  if (v != nullptr && v->order != 0) {
    w->prio = v->prio;
    w->order = v->order;
  } else {
    w->order = ++next_order;
  }
  std::function<void(bool)> wait = v != nullptr ? v->wait : nullptr;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(w);
    DispatchLocked();
  }
  if (w->ready->Fired()) return {};
  if (wait) wait(true);
  if (w->ready->Wait(ctx)) {
    if (wait) wait(false);
    return {};
  }
  bool granted;
  {
    std::lock_guard lock(mu_);
    granted = w->done;
    w->done = true;
    std::erase(queue_, w);
  }
  if (granted) Release();
  return core::Fail(*ctx.Err());
}

void Gate::Release() {
  std::lock_guard lock(mu_);
  running_ = false;
  DispatchLocked();
}

void Gate::DispatchLocked() {
  if (running_) return;
  std::shared_ptr<Waiter> best;
  for (const auto& w : queue_) {
    if (held_ && w->prio < kForeground) continue;
    if (!best || w->prio > best->prio || (w->prio == best->prio && w->order < best->order)) {
      best = w;
    }
  }
  if (!best) return;
  std::erase(queue_, best);
  best->done = true;
  running_ = true;
  best->ready->Fire();
}

void Gate::SetHold(bool on) {
  std::lock_guard lock(mu_);
  held_ = on;
  DispatchLocked();
}

bool Gate::Held() {
  std::lock_guard lock(mu_);
  return held_;
}

int Gate::Waiting() {
  std::lock_guard lock(mu_);
  return static_cast<int>(queue_.size());
}

void Gate::Poke() {
  std::lock_guard lock(mu_);
  DispatchLocked();
}

}  // namespace lumbra::engine
