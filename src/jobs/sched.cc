#include "jobs/sched.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/format.h"
#include "core/log.h"

namespace lumbra::jobs {

std::unique_ptr<Sched> New(Options opts) {
  if (opts.Store == nullptr) {
    // A programming error: the program cannot keep any job without a store.
    core::Log(core::kError, "jobs.New: no Store");
    std::fputs("jobs.New: no Store\n", stderr);
    std::abort();
  }
  return std::unique_ptr<Sched>(new Sched(std::move(opts)));
}

Sched::Sched(Options opts)
    : opts_(WithDefaults(std::move(opts))),
      root_(core::Context::Background()),
      outbox_(opts_.Store, opts_.Publish, opts_.Logf) {
  auto [root, stop_root] = core::WithCancel(core::Context::Background());
  root_ = root;
  stop_root_ = stop_root;
  // The outbox outlives the root context: it drains after every attempt and
  // the dispatch loop have ended.
  auto [out_ctx, stop_outbox] = core::WithCancel(core::Context::Background());
  stop_outbox_ = stop_outbox;
  out_thread_ = std::jthread([this, ctx = out_ctx] { outbox_.Run(ctx); });
  if (!opts_.AfterFunc) {
    opts_.AfterFunc = [this](Duration d, std::function<void()> fn) {
      return timer_.After(d, std::move(fn));
    };
    timer_thread_ = std::jthread([this, ctx = root_] { timer_.Run(ctx); });
  }
}

Sched::~Sched() { Close(); }

void Sched::Register(std::string_view kind, std::shared_ptr<Executor> executor) {
  std::lock_guard lock(mu_);
  execs_[std::string(kind)] = std::move(executor);
}

void Sched::Hold(const std::map<Lane, Priority>& levels) { HoldFor("", levels); }

void Sched::HoldFor(std::string_view holder, const std::map<Lane, Priority>& levels) {
  {
    std::lock_guard lock(mu_);
    if (levels.empty()) {
      if (auto it = holders_.find(holder); it != holders_.end()) holders_.erase(it);
    } else {
      holders_[std::string(holder)] = levels;
    }
    hold_.clear();
    for (const auto& [name, lanes] : holders_) {
      for (const auto& [lane, level] : lanes) {
        auto [it, added] = hold_.emplace(lane, level);
        if (!added && level > it->second) it->second = level;
      }
    }
  }
  Poke();
}

void Sched::Flush() { outbox_.Flush(); }

void Sched::Poke() { kick_.Send(); }

void Sched::Loop(const core::Context& ctx) {
  while (kick_.Wait(ctx)) Dispatch();
}

int Sched::SlotsOf(const Lane& lane) const {
  // A count below 1 would keep the lane's jobs queued for good; it counts as
  // not given.
  if (auto it = opts_.Slots.find(lane); it != opts_.Slots.end() && it->second > 0) {
    return it->second;
  }
  return DefaultSlots(lane);
}

void Sched::Dispatch() {
  std::vector<std::string> lines;  // logged once mu_ is released
  {
    std::lock_guard lock(mu_);
    DispatchLocked(lines);
  }
  for (const auto& line : lines) opts_.Logf(line);
}

void Sched::DispatchLocked(std::vector<std::string>& lines) {
  if (!started_ || closed_) return;
  ReadyDue();
  std::vector<Entry*> aside;
  std::optional<std::vector<Job>> active;  // built at most once between starts
  ActiveLister lister = [&] {
    if (!active) active = ActiveJobs();
    return *active;
  };
  while (true) {
    Entry* best = nullptr;
    for (auto& [lane, heap] : ready_) {
      if (heap.Empty()) continue;
      if (running_[lane] >= SlotsOf(lane)) continue;
      Entry* first = heap.First();
      // Higher priorities come first, so every entry behind a held first
      // entry is held too.
      if (auto h = hold_.find(lane); h != hold_.end() && first->job.Priority < h->second) continue;
      if (best == nullptr || RunsBefore(*first, *best)) best = first;
    }
    if (best == nullptr) break;
    Unqueue(best);
    if (opts_.Admit) {
      Job copy = best->job;
      auto admitted = core::Guard("", [&]() -> core::Result<bool> { return opts_.Admit(copy, lister); });
      if (!admitted) {
        lines.push_back(core::Sprintf("jobs: admit %s: %v", best->job.ID, admitted.error()));
      }
      if (!admitted || !*admitted) {
        aside.push_back(best);
        continue;
      }
    }
    active.reset();
    StartLocked(best);
  }
  for (Entry* e : aside) PushReady(e);
  // The timer is set for the earliest start time, or for none.
  if (stop_timer_) {
    stop_timer_();
    stop_timer_ = nullptr;
  }
  if (!delayed_.Empty()) {
    Duration wait = delayed_.First()->not_before - opts_.Now();
    if (wait < Duration::zero()) wait = Duration::zero();
    stop_timer_ = opts_.AfterFunc(wait, [this] { Poke(); });
    // The clock may have passed the start time between the read above and
    // the arming, and the timer then waits from the later time: on a clock
    // moved by hand it would never fire.
    if (delayed_.First()->not_before <= opts_.Now()) Poke();
  }
}

void Sched::Queue(Entry* e) {
  if (e->job.State != kQueued || e->heap != InHeap::kNone) return;
  if (e->not_before > opts_.Now()) {
    delayed_.Push(e);
    e->heap = InHeap::kDelayed;
    return;
  }
  PushReady(e);
}

void Sched::PushReady(Entry* e) {
  auto it = ready_.find(e->job.Lane);
  if (it == ready_.end()) it = ready_.emplace(e->job.Lane, EntryHeap(RunsBefore)).first;
  it->second.Push(e);
  e->heap = InHeap::kReady;
}

void Sched::Unqueue(Entry* e) {
  switch (e->heap) {
    case InHeap::kNone:
      return;
    case InHeap::kReady:
      ready_.at(e->job.Lane).Remove(e);
      break;
    case InHeap::kDelayed:
      delayed_.Remove(e);
      break;
  }
  e->heap = InHeap::kNone;
}

void Sched::ReadyDue() {
  core::Time now = opts_.Now();
  while (!delayed_.Empty() && delayed_.First()->not_before <= now) {
    Entry* e = delayed_.Pop();
    e->heap = InHeap::kNone;
    PushReady(e);
  }
}

void Sched::Out(const Entry& e, std::string chunk, bool save) {
  outbox_.Push(e.job, std::move(chunk), save);
}

std::vector<Job> Sched::ActiveJobs() const {
  std::vector<Job> out;
  for (const auto& [id, e] : jobs_) {
    if (Active(e->job.State)) out.push_back(e->job);
  }
  return out;
}

Entry* Sched::Find(std::string_view id) const {
  auto it = jobs_.find(std::string(id));
  return it == jobs_.end() ? nullptr : it->second.get();
}

std::string Sched::KnownState(const std::string& id) const {
  if (Entry* e = Find(id)) return e->job.State;
  if (auto it = done_.find(id); it != done_.end()) return it->second.state;
  return "";
}

}  // namespace lumbra::jobs
