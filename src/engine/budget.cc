// The memory budget: limits for the workers, statistics polls, evictions,
// memory pressure from the engine, and the family's shared budget.
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/strings.h"
#include "engine/internal.h"
#include "engine/proto/records.h"

namespace lumbra::engine {

namespace {
constexpr int64_t kGiB = int64_t{1} << 30;
using namespace std::chrono_literals;

int64_t Automatic(uint64_t p) {
  int64_t pi = static_cast<int64_t>(p);
  int64_t six = static_cast<int64_t>(static_cast<double>(pi) * 6 / 10);
  return std::max<int64_t>(3 * kGiB, std::min<int64_t>(pi - 8 * kGiB, six));
}

}  // namespace

int64_t BudgetOf(int64_t budget, bool family, uint64_t physical, int64_t others) {
  int64_t b = budget;
  if (family && physical > 0) {
    if (b <= 0) b = Automatic(physical);
    int64_t cap = static_cast<int64_t>(static_cast<double>(physical) * 0.6) - others;
    if (b <= 0 || b >= cap) b = cap;
    return std::max<int64_t>(b, 0);
  }
  if (b > 0) return b;
  if (physical == 0) return 0;
  return Automatic(physical);
}

namespace internal {

int64_t Impl::BudgetLocked(int64_t others) {
  uint64_t p = 0;
  if (cfg_.Family) {
    p = cfg_.Family->Physical;
    if (p == 0 && cfg_.Family->Dir) p = cfg_.Family->Dir->PhysicalMemory();
  }
  if (p == 0) {
    for (Role r : roles_) {
      const auto& h = workers_[r]->status.hello;
      if (h && h->device.memory > 0) {
        p = static_cast<uint64_t>(h->device.memory);
        break;
      }
    }
  }
  return BudgetOf(cfg_.MemoryBudget, cfg_.Family.has_value(), p, others);
}

void Impl::ForEachLoadedLocked(
    const std::function<void(Role, const protocol::LoadedModel&, double idle)>& fn) {
  core::Time now = clock_->Now();
  for (Role r : roles_) {
    Worker* w = workers_[r].get();
    if (w->status.state != "ready" || !w->status.stats) continue;
    for (const auto& m : w->status.stats->models) fn(r, m, Aged(*w, m, now));
  }
}

int64_t Impl::Others() {
  if (!cfg_.Family || !cfg_.Family->Dir) return 0;
  return cfg_.Family->Dir->OthersLoadedBytes(cfg_.Family->BundleID);
}

std::vector<std::string> Impl::LimitsEnv() {
  int64_t others = Others();
  std::lock_guard lock(mu_);
  int64_t budget = BudgetLocked(others);
  auto idle = std::chrono::duration_cast<std::chrono::seconds>(cfg_.IdleUnload).count();
  std::vector<std::string> env{"KOV_IDLE_UNLOAD_SECONDS=" + std::to_string(idle)};
  if (budget > 0) env.push_back("KOV_MEMORY_BUDGET=" + std::to_string(budget));
  return env;
}

void Impl::Configure() {
  int64_t others = Others();
  protocol::ConfigureParams cp;
  std::vector<std::shared_ptr<Proc>> ready;
  {
    std::lock_guard lock(mu_);
    cp.memoryBudget = BudgetLocked(others);
    cp.idleUnloadSeconds = std::chrono::duration<double>(cfg_.IdleUnload).count();
    for (Role r : roles_) {
      Worker* w = workers_[r].get();
      if (w->status.state == "ready" && w->proc) ready.push_back(w->proc);
    }
  }
  std::string params = *proto::Marshal(cp);
  for (const auto& p : ready) {
    auto r = CallLimited(p, protocol::Method::configure, params, 10s);
    if (!r && !proto::HasCode(r.error(), protocol::Code::methodNotFound)) {
      Logf(core::Sprintf("engine %s: configure: %v", RoleName(p->role), r.error()));
    }
  }
}

void Impl::SetMemoryBudget(int64_t bytes) {
  {
    std::lock_guard lock(mu_);
    cfg_.MemoryBudget = std::max<int64_t>(bytes, 0);
  }
  tasks_->Go([this] {
    Configure();
    Evict();
  });
}

void Impl::SetIdleUnload(Duration d) {
  std::vector<std::shared_ptr<Proc>> procs;
  {
    std::lock_guard lock(mu_);
    cfg_.IdleUnload = std::max(d, Duration(0));
    for (auto& [r, w] : workers_) {
      if (w->proc) procs.push_back(w->proc);
    }
  }
  for (auto& p : procs) p->Poke();
  tasks_->Go([this] {
    Configure();
    Evict();
  });
}

double Impl::Aged(const Worker& w, const protocol::LoadedModel& m, core::Time now) {
  double idle = m.idleSeconds.value_or(0);
  if (idle > 0 && w.stats_at != core::Time{}) {
    idle += std::chrono::duration<double>(now - w.stats_at).count();
  }
  return idle;
}

Duration Impl::NextPoll(Worker* w, const std::shared_ptr<Proc>& p) {
  if (p->JobCount() > 0) return cfg_.StatsEvery;
  std::lock_guard lock(mu_);
  Duration idle = cfg_.IdleUnload;
  if (cfg_.Family && (idle <= Duration(0) || idle > 120s)) idle = 120s;
  if (idle > Duration(0) && w->status.stats && !w->status.stats->models.empty()) {
    return std::clamp<Duration>(idle / 4, 1s, 30s);
  }
  return Duration(0);
}

void Impl::PollStats(Worker* w, std::shared_ptr<Proc> p) {
  for (;;) {
    Duration every = NextPoll(w, p);
    std::shared_ptr<Timer> timer;
    if (every > Duration(0)) {
      std::weak_ptr<Proc> weak = p;
      timer = clock_->After(every, [weak] {
        if (auto q = weak.lock()) q->Poke();
      });
    }
    {
      std::unique_lock lock(p->poll_mu);
      p->poll_cv.wait(lock, [&] { return p->poll_now || p->exited->Fired(); });
      p->poll_now = false;
    }
    if (timer) timer->Stop();
    if (p->exited->Fired()) return;
    auto r = CallLimited(p, protocol::Method::stats, "", 10s);
    if (!r) continue;
    auto stats = proto::Unmarshal<protocol::StatsResult>(*r);
    if (!stats) continue;
    std::optional<WorkerStatus> st;
    {
      std::lock_guard lock(mu_);
      if (w->proc != p) return;
      bool due = !w->status.stats;
      if (!due) {
        const auto& old = w->status.stats->models;
        due = old.size() != stats->models.size();
        for (size_t i = 0; !due && i < old.size(); ++i) {
          due = old[i].model != stats->models[i].model;
        }
      }
      if (w->shown_jobs && p->JobCount() == 0) due = true;
      w->status.stats = std::move(*stats);
      w->stats_at = clock_->Now();
      if (due) st = SnapshotLocked(w);
    }
    if (st) PublishStatus(*st);
    IdleCheck(w, p);
    Evict();
  }
}

void Impl::Evict() {
  int64_t others = Others();
  struct Candidate {
    Role role;
    std::string model;
    int64_t bytes;
    double idle;
  };
  std::vector<Candidate> candidates;
  int64_t budget, total = 0;
  double limit;
  {
    std::lock_guard lock(mu_);
    budget = BudgetLocked(others);
    limit = std::chrono::duration<double>(cfg_.IdleUnload).count();
    ForEachLoadedLocked([&](Role r, const protocol::LoadedModel& m, double idle) {
      total += m.bytes.value_or(0);
      if (idle > 0) candidates.push_back({r, m.model, m.bytes.value_or(0), idle});
    });
  }
  if ((budget <= 0 || budget >= total) && limit <= 0) return;
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.idle > b.idle; });
  for (const auto& c : candidates) {
    bool over = limit > 0 && c.idle >= limit;
    if (!over && !(budget > 0 && budget < total)) continue;
    if (Unload(c.role, c.model, over ? "after the idle limit" : "to stay within the memory budget",
               c.idle)) {
      total -= c.bytes;
    }
  }
  if (budget > 0 && budget < total && others > 0) AskForMemory();
}

bool Impl::Unload(Role role, const std::string& model, const std::string& reason, double idle) {
  protocol::UnloadParams up;
  up.model = model;
  core::Result<std::string> r;
  {
    auto [ctx, cancel] = core::WithCancel(core::Context::Background());
    auto t = clock_->After(10s, cancel);
    r = Call(ctx, role, "", protocol::Method::modelsUnload, *proto::Marshal(up), nullptr);
    t->Stop();
    cancel();
  }
  if (!r) {
    Logf(core::Sprintf("engine %s: unloading %s: %v", RoleName(role), model, r.error()));
    return false;
  }
  Logf(core::Sprintf("engine %s: unloaded %s (idle %.0f s) %s", RoleName(role), model, idle,
                     reason));
  WorkerStatus st;
  std::shared_ptr<Proc> p;
  Worker* w;
  {
    std::lock_guard lock(mu_);
    w = workers_[role].get();
    if (w->status.stats) {
      std::erase_if(w->status.stats->models,
                    [&](const protocol::LoadedModel& m) { return m.model == model; });
    }
    st = SnapshotLocked(w);
    p = w->proc;
  }
  PublishStatus(st);
  if (p) IdleCheck(w, p);
  return true;
}

void Impl::UnloadIdle(Duration minimum) {
  std::vector<std::tuple<Role, std::string, double>> list;
  {
    std::lock_guard lock(mu_);
    double min = std::chrono::duration<double>(minimum).count();
    ForEachLoadedLocked([&](Role r, const protocol::LoadedModel& m, double idle) {
      if (idle > 0 && idle >= min) list.emplace_back(r, m.model, idle);
    });
  }
  for (const auto& [r, model, idle] : list) Unload(r, model, "for another Brisel app", idle);
}

void Impl::Memory(Role role, const proto::Message& m) {
  auto params = proto::Unmarshal<protocol::MemoryParams>(m.params);
  if (!params || params->level.empty()) return;
  if (params->unloaded && !params->unloaded->empty()) {
    Logf(core::Sprintf("engine %s: memory pressure %s: unloaded [%s]", RoleName(role),
                       params->level, Join(*params->unloaded, " ")));
  } else {
    Logf(core::Sprintf("engine %s: memory pressure %s", RoleName(role), params->level));
  }
  std::shared_ptr<Proc> p;
  {
    std::lock_guard lock(mu_);
    if (auto it = workers_.find(role); it != workers_.end()) p = it->second->proc;
  }
  if (p) p->Poke();
  MemoryPressure ev;
  ev.role = role;
  ev.params = std::move(*params);
  Publish(ev);
}

void Impl::WriteRuntime() {
  if (!cfg_.Family || !cfg_.Family->Dir) return;
  std::lock_guard family(family_mu_);
  int64_t others = Others();
  RuntimeFile file;
  std::vector<std::string> keys;
  {
    std::lock_guard lock(mu_);
    core::Time now = clock_->Now();
    ForEachLoadedLocked([&](Role r, const protocol::LoadedModel& m, double idle) {
      RuntimeLoaded l;
      l.repo = m.model;
      if (cfg_.Family->Revision) l.revision = cfg_.Family->Revision(m.model);
      l.worker = RoleName(r);
      l.bytes = m.bytes.value_or(0);
      if (idle > 0) {
        l.idleSince = now - std::chrono::duration_cast<core::Time::duration>(
                                std::chrono::duration<double>(idle));
      }
      file.loaded.push_back(std::move(l));
      keys.push_back(m.model + "/" + RoleName(r) + (idle > 0 ? "/idle" : "/busy"));
    });
    file.budgetBytes = BudgetLocked(others);
  }
  std::sort(keys.begin(), keys.end());
  std::string joined = Join(keys, ",");
  // Written only when the list changes, the empty list included.
  if (!written_.empty() && joined == (written_ == "-" ? "" : written_)) return;
  file.bundleId = cfg_.Family->BundleID;
  file.pid = ::getpid();
  file.updated = clock_->Now();
  if (auto r = cfg_.Family->Dir->Write(file); !r) {
    Logf(core::Sprintf("family: runtime: %v", r.error()));
    return;
  }
  written_ = joined.empty() ? "-" : joined;
}

void Impl::RemoveRuntime() {
  if (!cfg_.Family || !cfg_.Family->Dir) return;
  std::lock_guard family(family_mu_);
  if (auto r = cfg_.Family->Dir->Remove(cfg_.Family->BundleID); !r) {
    Logf(core::Sprintf("family: runtime: %v", r.error()));
  }
  written_.clear();
}

void Impl::AskForMemory() {
  if (!cfg_.Family || !cfg_.Family->Dir) return;
  std::lock_guard family(family_mu_);
  core::Time now = clock_->Now();
  if (asked_ != core::Time{} && now - asked_ < 60s) return;
  asked_ = now;
  Logf("family: over the memory budget: asking the other Brisel apps to unload idle models");
  cfg_.Family->Dir->Post("memory");
}

void Impl::WatchMemory() {
  if (!cfg_.Family || !cfg_.Family->Dir) return;
  std::lock_guard family(family_mu_);
  if (watcher_) return;
  auto tasks = tasks_;
  auto w = cfg_.Family->Dir->Watch({"memory"}, [this, tasks](std::string) {
    tasks->Go([this] {
      {
        std::lock_guard family(family_mu_);
        if (asked_ != core::Time{} && clock_->Now() - asked_ < 2s) return;
      }
      UnloadIdle(60s);
    });
  });
  if (!w) {
    Logf(core::Sprintf("family: watching memory requests: %v", w.error()));
    return;
  }
  watcher_ = std::move(*w);
}

void Impl::StopWatchingMemory() {
  std::unique_ptr<FamilyWatch> w;
  {
    std::lock_guard family(family_mu_);
    w = std::move(watcher_);
  }
  if (w) w->Close();
}

}  // namespace internal
}  // namespace lumbra::engine
