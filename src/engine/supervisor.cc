// The supervisor's lifecycle of workers: start, hello, calls, exits,
// restarts with back-off, idle exit and stop.
#include <signal.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "childproc/run.h"
#include "core/format.h"
#include "core/log.h"
#include "engine/internal.h"
#include "engine/proto/records.h"

namespace lumbra::engine {

namespace {

constexpr std::string_view kMissing =
    "lumbra-engine was not found: build it with scripts/build-engine.sh, or set KOV_ENGINE";
constexpr std::string_view kUpdated = "Lumbra was updated: the engine starts once Lumbra restarts";


// The time limit of a call: its context ends when the clock passes it.
struct Limit {
  Limit(const core::Context& parent, const std::shared_ptr<Clock>& clock, Duration d) {
    auto [c, cancel] = core::WithCancel(parent);
    ctx = c;
    auto hit_flag = hit;
    timer = clock->After(d, [hit_flag, cancel] {
      hit_flag->store(true);
      cancel();
    });
    stop = cancel;
  }
  ~Limit() {
    timer->Stop();
    stop();
  }
  core::Context ctx = core::Context::Background();
  std::shared_ptr<std::atomic<bool>> hit = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Timer> timer;
  std::function<void()> stop;
};

}  // namespace

namespace internal {

Impl::Impl(Config cfg) : cfg_(std::move(cfg)) {
  static std::once_flag pipe_once;
  // Writing to a worker that is gone then fails instead of ending the program.
  std::call_once(pipe_once, [] { ::signal(SIGPIPE, SIG_IGN); });
  using namespace std::chrono_literals;
  if (cfg_.Roles.empty()) cfg_.Roles = {Role::gpu};
  if (cfg_.HelloTimeout <= Duration(0)) cfg_.HelloTimeout = 30s;
  if (cfg_.MaxRestarts <= 0) cfg_.MaxRestarts = 3;
  if (cfg_.RestartWindow <= Duration(0)) cfg_.RestartWindow = 600s;
  if (cfg_.CancelGrace <= Duration(0)) cfg_.CancelGrace = 5s;
  if (cfg_.StatsEvery == Duration(0)) cfg_.StatsEvery = 2s;
  if (!cfg_.Logf) cfg_.Logf = [](const std::string& line) { core::LogFrom("engine", "info", line); };
  clock_ = cfg_.Clock ? cfg_.Clock : SystemClock();
  for (const auto& list : {cfg_.Roles, cfg_.OnDemand}) {
    for (Role r : list) {
      if (std::find(roles_.begin(), roles_.end(), r) != roles_.end()) continue;
      roles_.push_back(r);
      auto w = std::make_unique<Worker>();
      w->role = r;
      w->status.role = r;
      w->status.since = clock_->Now();
      workers_[r] = std::move(w);
    }
  }
}

Impl::~Impl() {
  Stop();
  {
    std::lock_guard lock(mu_);
    for (auto& [r, w] : workers_) {
      if (w->timer) w->timer->Stop();
      if (w->idle_timer) w->idle_timer->Stop();
    }
  }
  tasks_->CloseAndWait();
}

void Impl::Logf(const std::string& line) { cfg_.Logf(line); }

void Impl::Publish(const core::Event& ev) { core::Publish(cfg_.Bus, ev); }

void Impl::Emit(core::LogEntry entry) {
  if (cfg_.Log) {
    cfg_.Log(entry);
    return;
  }
  core::LogAppended ev;
  ev.Entry = std::move(entry);
  Publish(ev);
}

WorkerStatus Impl::SnapshotLocked(Worker* w) {
  WorkerStatus st = w->status;
  st.running = w->proc ? w->proc->Running() : std::vector<std::string>{};
  w->shown_jobs = !st.running.empty();
  return st;
}

void Impl::PublishStatus(const WorkerStatus& st) {
  StatusChanged ev;
  ev.status = st;
  Publish(ev);
  WriteRuntime();
}

void Impl::FailLocked(Worker* w, const std::string& reason, const std::string& text,
                      const std::string& tail) {
  w->status.state = "failed";
  w->status.reason = reason;
  w->status.err = text;
  w->status.stderrTail = tail;
  w->status.pid = 0;
  w->status.hello.reset();
  w->status.stats.reset();
  w->status.since = clock_->Now();
  w->ready->Fire();
}

core::Result<std::shared_ptr<Proc>> Impl::StartProcess(Worker* w) {
  childproc::ProcessSpec spec;
  spec.path = cfg_.Bin;
  spec.args = {"--role", RoleName(w->role)};
  spec.dir = std::filesystem::path(cfg_.Bin).parent_path().string();
  spec.env = childproc::MergeEnv({childproc::OwnEnv(), LimitsEnv(), cfg_.Env});
  auto cmd = childproc::Process::Start(spec);
  if (!cmd) return core::Fail(cmd.error());
  auto p = std::make_shared<Proc>(this, w, w->role);
  p->pid = (*cmd)->pid();
  p->cmd = std::move(*cmd);
  if (!cfg_.LogDir.empty()) {
    p->log = RotatingLog::Open(
        (std::filesystem::path(cfg_.LogDir) / ("engine-" + RoleName(w->role) + ".log")).string(),
        kLogLimit);
  }
  return p;
}

void Impl::Spawn(Worker* w, bool restart) {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    if (w->timer) w->timer->Stop();
    w->timer.reset();
    w->status.restartAt = {};
    if (restart) {
      ++w->status.restarts;
      w->status.woke = false;
      // Callers arriving meanwhile wait for this start rather than find a
      // failed worker with no restart planned.
      w->status.state = "starting";
    }
    if (w->ready->Fired()) w->ready = std::make_shared<Event>();
  }
  auto fail = [&](const std::string& reason, const std::string& text) {
    WorkerStatus st;
    {
      std::lock_guard lock(mu_);
      FailLocked(w, reason, text, "");
      st = SnapshotLocked(w);
    }
    PublishStatus(st);
  };
  if (cfg_.Bin.empty()) {
    fail("missing", std::string(kMissing));
    return;
  }
  if (cfg_.Stale && cfg_.Stale()) {
    fail("updated", std::string(kUpdated));
    Logf(core::Sprintf("engine %s: %s", RoleName(w->role), kUpdated));
    return;
  }
  if (cfg_.Prepare) cfg_.Prepare(w->role);
  auto p = StartProcess(w);
  WorkerStatus st;
  {
    std::lock_guard lock(mu_);
    if (!p) {
      FailLocked(w, "start", p.error().Message(), "");
      st = SnapshotLocked(w);
    } else if (stopped_) {
      (*p)->intentional = true;
    } else {
      w->proc = *p;
      w->status.state = "starting";
      w->status.pid = (*p)->pid;
      w->status.since = clock_->Now();
      w->status.err.clear();
      w->status.reason.clear();
      w->status.stderrTail.clear();
      w->status.hello.reset();
      w->status.stats.reset();
      st = SnapshotLocked(w);
    }
  }
  if (!p) {
    PublishStatus(st);
    return;
  }
  (*p)->StartReaders();
  if ((*p)->intentional) {
    (*p)->cmd->Signal(SIGKILL);
    return;
  }
  PublishStatus(st);
  auto proc = *p;
  tasks_->Go([this, w, proc] { Handshake(w, proc); });
}

void Impl::Handshake(Worker* w, std::shared_ptr<Proc> p) {
  protocol::HelloParams hp;
  hp.protocol = protocol::protocolVersion;
  hp.app = cfg_.AppVersion;
  hp.role = w->role;
  {
    std::lock_guard lock(mu_);
    hp.cacheDir = cfg_.CacheDir;
  }
  hp.offline = cfg_.Offline;
  hp.logLevel = "info";
  core::Result<std::string> r;
  bool timed_out;
  {
    Limit limit(core::Context::Background(), clock_, cfg_.HelloTimeout);
    r = p->Call(limit.ctx, "", protocol::Method::hello, *proto::Marshal(hp), nullptr, false);
    timed_out = limit.hit->load();
  }
  if (p->IsClosed()) return;
  std::string role = RoleName(w->role);
  if (!r && timed_out) {
    p->KillFor("handshake",
               core::Sprintf("the engine did not answer engine.hello within %s",
                             DurationText(cfg_.HelloTimeout)),
               false);
    return;
  }
  if (!r) {
    if (const proto::Error* e = proto::AsEngineError(r.error());
        e != nullptr && e->code == protocol::Code::protocolMismatch) {
      p->KillFor("protocol", "engine version mismatch: rebuild lumbra-engine (" + e->message + ")",
                 true);
    } else {
      p->KillFor("handshake", "engine.hello failed: " + r.error().Message(), false);
    }
    return;
  }
  auto hello = proto::Unmarshal<protocol::HelloResult>(*r);
  if (!hello) {
    p->KillFor("handshake", "engine.hello failed: " + hello.error().Message(), false);
    return;
  }
  if (hello->protocol != protocol::protocolVersion || hello->role != w->role) {
    p->KillFor("protocol",
               core::Sprintf("engine version mismatch: rebuild lumbra-engine (it speaks protocol "
                             "%d as role %q; want %d as %q)",
                             hello->protocol, RoleName(hello->role), protocol::protocolVersion,
                             role),
               true);
    return;
  }
  p->hello_done = true;
  WorkerStatus st;
  int64_t pid;
  {
    std::lock_guard lock(mu_);
    if (w->proc != p) return;
    w->status.state = "ready";
    w->status.since = clock_->Now();
    w->status.hello = *hello;
    if (hello->pid != 0) w->status.pid = hello->pid;
    pid = w->status.pid;
    w->ready->Fire();
    st = SnapshotLocked(w);
  }
  PublishStatus(st);
  IdleCheck(w, p);
  Logf(core::Sprintf("engine %s: ready: %s %s (protocol %d), pid %d, %d methods, on %s %s", role,
                     std::filesystem::path(cfg_.Bin).filename().string(), hello->version,
                     hello->protocol, pid, hello->methods.size(), hello->device.name,
                     hello->device.os));
  if (cfg_.StatsEvery > Duration(0)) {
    tasks_->Go([this, w, p] { PollStats(w, p); });
  }
}

core::Result<std::shared_ptr<Proc>> Impl::Ready(const core::Context& ctx, Role role) {
  for (;;) {
    std::unique_lock lock(mu_);
    auto it = workers_.find(role);
    if (it == workers_.end()) {
      return core::Fail(core::Errorf("no %s engine is configured: %w", RoleName(role),
                                     core::ErrEngineUnavailable));
    }
    Worker* w = it->second.get();
    bool on_demand =
        std::find(cfg_.OnDemand.begin(), cfg_.OnDemand.end(), role) != cfg_.OnDemand.end();
    if (w->status.state == "stopped" && !w->proc && !w->timer && !stopped_ &&
        (on_demand || w->status.idle)) {
      w->status.woke = w->status.idle;
      w->status.idle = false;
      w->status.state = "starting";
      w->status.since = clock_->Now();
      w->ready = std::make_shared<Event>();
      lock.unlock();
      Spawn(w, false);
      continue;
    }
    WorkerStatus st = w->status;
    auto p = w->proc;
    auto ready = w->ready;
    lock.unlock();
    if (st.state == "ready" && p) return p;
    if (st.state == "starting" || (st.state == "failed" && st.restartAt != core::Time{})) {
      if (!ready->Wait(ctx)) return core::Fail(*ctx.Err());
      continue;
    }
    return core::Fail(core::Errorf("the %s engine is not ready (%s): %w", RoleName(role),
                                   st.err.empty() ? st.state : st.err,
                                   core::ErrEngineUnavailable));
  }
}

core::Result<std::string> Impl::Call(const core::Context& ctx, Role role, std::string_view job_id,
                                     std::string_view method, std::string_view params,
                                     NoteFunc notify) {
  Worker* w = nullptr;
  {
    std::lock_guard lock(mu_);
    if (auto it = workers_.find(role); it != workers_.end()) {
      w = it->second.get();
      ++w->callers;
      if (w->idle_timer) w->idle_timer->Stop();
      w->idle_timer.reset();
    }
  }
  core::Result<std::string> r;
  auto p = Ready(ctx, role);
  if (!p) {
    r = core::Fail(p.error());
  } else {
    r = CallTimed(ctx, *p, role, job_id, method, params, std::move(notify));
  }
  if (w != nullptr) {
    std::shared_ptr<Proc> cur;
    {
      std::lock_guard lock(mu_);
      --w->callers;
      cur = w->proc;
    }
    if (cur) IdleCheck(w, cur);
  }
  return r;
}

core::Result<std::string> Impl::CallTimed(const core::Context& ctx,
                                          const std::shared_ptr<Proc>& p, Role role,
                                          std::string_view job_id, std::string_view method,
                                          std::string_view params, NoteFunc notify) {
  bool job = proto::IsJob(method);
  Duration deadline = cfg_.JobTimeout ? cfg_.JobTimeout(method, params)
                                      : protocol::DefaultDeadline(method, params);
  if (deadline <= Duration(0)) {
    return p->Call(ctx, std::string(job_id), method, params, std::move(notify), job);
  }
  core::Result<std::string> r;
  bool hit;
  {
    Limit limit(ctx, clock_, deadline);
    r = p->Call(limit.ctx, std::string(job_id), method, params, std::move(notify), job);
    hit = limit.hit->load();
  }
  if (r || ctx.Done() || !hit) return r;
  Logf(core::Sprintf("engine %s: %s %s took longer than %s: stopped", RoleName(role), method,
                     job_id, DurationText(deadline)));
  auto secs = std::chrono::round<std::chrono::seconds>(deadline);
  return core::Fail(proto::ToError(
      {std::string(protocol::Code::timeout),
       core::Sprintf("The engine took longer than %s for %s: stopped", DurationText(secs), method),
       ""}));
}

core::Result<std::string> Impl::CallLimited(const std::shared_ptr<Proc>& p,
                                            std::string_view method, std::string_view params,
                                            Duration d) {
  Limit limit(core::Context::Background(), clock_, d);
  return p->Call(limit.ctx, "", method, params, nullptr, false);
}

void Impl::Exited(const std::shared_ptr<Proc>& p, const core::Result<void>& exit) {
  std::map<std::string, std::shared_ptr<PendingCall>> taken;
  std::string reason, text;
  bool no_restart;
  {
    std::lock_guard lock(p->mu);
    p->closed = true;
    taken.swap(p->pending);
    reason = p->fail_reason;
    text = p->fail_err;
    no_restart = p->no_restart;
  }
  p->exited->Fire();
  p->Poke();
  for (auto& [id, c] : taken) {
    c->err = WorkerExited();
    c->done->Fire();
  }
  Worker* w = p->w;
  WorkerStatus st;
  bool respawn = false;
  {
    std::lock_guard lock(mu_);
    if (w->proc != p) return;
    w->proc.reset();
    if (w->idle_timer) w->idle_timer->Stop();
    w->idle_timer.reset();
    if (p->intentional) return;
    const childproc::ExitError* ee = exit ? nullptr : exit.error().As<childproc::ExitError>();
    bool watchdog = reason.empty() && ee != nullptr && ee->signal == 0 &&
                    ee->code == protocol::watchdogExit && !stopped_ && p->hello_done;
    if (watchdog) {
      Logf(core::Sprintf("engine %s: its watchdog stopped a file; starting a new one",
                         RoleName(w->role)));
      w->status.state = "starting";
      w->status.since = clock_->Now();
      w->status.pid = 0;
      w->status.hello.reset();
      w->status.stats.reset();
      if (w->ready->Fired()) w->ready = std::make_shared<Event>();
      st = SnapshotLocked(w);
      respawn = true;
    } else {
      if (reason.empty()) {
        reason = "crashed";
        text = "the engine exited";
        if (!exit) text += ": " + exit.error().Message();
      }
      FailLocked(w, reason, text, p->tail.String());
      Logf(core::Sprintf("engine %s: %s", RoleName(w->role), text));
      if (!no_restart && !stopped_) {
        core::Time now = clock_->Now();
        auto window = std::chrono::duration_cast<core::Time::duration>(cfg_.RestartWindow);
        std::erase_if(w->restarts, [&](core::Time t) { return t < now - window; });
        if (static_cast<int>(w->restarts.size()) < cfg_.MaxRestarts) {
          Duration delay = std::chrono::seconds(1) * (int64_t{1} << w->restarts.size());
          delay = std::min<Duration>(delay, std::chrono::seconds(30));
          w->restarts.push_back(now);
          w->status.restartAt = now + std::chrono::duration_cast<core::Time::duration>(delay);
          auto tasks = tasks_;
          w->timer = clock_->After(delay, [this, w, tasks] {
            tasks->Go([this, w] { Spawn(w, true); });
          });
          w->ready = std::make_shared<Event>();
        }
      }
      st = SnapshotLocked(w);
    }
  }
  PublishStatus(st);
  if (respawn) Spawn(w, true);
}

void Impl::Retiring(const std::shared_ptr<Proc>& p) {
  WorkerStatus st;
  {
    std::lock_guard lock(mu_);
    Worker* w = p->w;
    if (w->proc != p || w->status.state != "ready") return;
    w->status.state = "starting";
    w->status.since = clock_->Now();
    w->ready = std::make_shared<Event>();
    st = SnapshotLocked(w);
  }
  PublishStatus(st);
}

core::Result<void> Impl::Restart(Role role) {
  Worker* w;
  std::shared_ptr<Proc> old;
  {
    std::lock_guard lock(mu_);
    auto it = workers_.find(role);
    if (it == workers_.end()) {
      return core::Fail(core::Errorf("no %s engine is configured: %w", RoleName(role),
                                     core::ErrInvalidRequest));
    }
    w = it->second.get();
    stopped_ = false;
    if (w->timer) w->timer->Stop();
    w->timer.reset();
    w->restarts.clear();
    w->status.restarts = 0;
    w->status.restartAt = {};
    w->status.idle = w->status.woke = false;
    if (w->idle_timer) w->idle_timer->Stop();
    w->idle_timer.reset();
    old = std::move(w->proc);
    w->proc.reset();
    w->status.state = "starting";
    w->status.since = clock_->Now();
    if (w->ready->Fired()) w->ready = std::make_shared<Event>();
  }
  if (old) {
    old->intentional = true;
    old->cmd->Signal(SIGKILL);
    old->exited->Wait(core::Context::Background());
  }
  Spawn(w, false);
  return {};
}

void Impl::SetCacheDir(std::string dir) {
  std::lock_guard lock(mu_);
  cfg_.CacheDir = std::move(dir);
}

core::Result<void> Impl::Start(const core::Context&) {
  std::vector<Worker*> start;
  {
    std::lock_guard lock(mu_);
    stopped_ = false;
    for (Role r : cfg_.Roles) {
      Worker* w = workers_[r].get();
      if (w->proc || w->timer) continue;
      w->status.state = "starting";
      w->status.since = clock_->Now();
      if (w->ready->Fired()) w->ready = std::make_shared<Event>();
      start.push_back(w);
    }
  }
  WatchMemory();
  for (Worker* w : start) Spawn(w, false);
  return {};
}

std::vector<WorkerStatus> Impl::Status() {
  std::lock_guard lock(mu_);
  std::vector<WorkerStatus> out;
  for (Role r : roles_) {
    Worker* w = workers_[r].get();
    WorkerStatus st = w->status;
    st.running = w->proc ? w->proc->Running() : std::vector<std::string>{};
    out.push_back(std::move(st));
  }
  return out;
}

void Impl::Stop() {
  std::vector<std::shared_ptr<Proc>> procs;
  std::vector<WorkerStatus> statuses;
  {
    std::lock_guard lock(mu_);
    if (stopped_) {
      bool any = false;
      for (auto& [r, w] : workers_) any = any || w->proc;
      if (!any) return;
    }
    stopped_ = true;
    for (Role r : roles_) {
      Worker* w = workers_[r].get();
      if (w->timer) w->timer->Stop();
      w->timer.reset();
      if (w->idle_timer) w->idle_timer->Stop();
      w->idle_timer.reset();
      w->status.idle = false;
      if (w->proc) {
        w->proc->intentional = true;
        procs.push_back(std::move(w->proc));
        w->proc.reset();
      }
      w->status.state = "stopped";
      w->status.pid = 0;
      w->status.hello.reset();
      w->status.stats.reset();
      w->status.restartAt = {};
      w->status.since = clock_->Now();
      w->ready->Fire();
      statuses.push_back(SnapshotLocked(w));
    }
  }
  std::vector<std::thread> downs;
  for (auto& p : procs) downs.emplace_back([p] { p->Shutdown(); });
  for (auto& t : downs) t.join();
  for (const auto& st : statuses) {
    StatusChanged ev;
    ev.status = st;
    Publish(ev);
  }
  StopWatchingMemory();
  RemoveRuntime();
}

bool Impl::IdleLocked(Worker* w, const std::shared_ptr<Proc>& p) {
  return w->proc == p && w->status.state == "ready" && w->callers == 0 && p->JobCount() == 0 &&
         (!w->status.stats || w->status.stats->models.empty());
}

void Impl::IdleCheck(Worker* w, const std::shared_ptr<Proc>& p) {
  std::lock_guard lock(mu_);
  if (cfg_.IdleExit <= Duration(0) || stopped_) return;
  if (IdleLocked(w, p)) {
    if (!w->idle_timer) {
      auto tasks = tasks_;
      w->idle_timer = clock_->After(cfg_.IdleExit, [this, w, tasks] {
        tasks->Go([this, w] { IdleExit(w); });
      });
    }
  } else if (w->idle_timer) {
    w->idle_timer->Stop();
    w->idle_timer.reset();
  }
}

void Impl::IdleExit(Worker* w) {
  std::shared_ptr<Proc> p;
  WorkerStatus st;
  {
    std::lock_guard lock(mu_);
    w->idle_timer.reset();
    if (stopped_ || !w->proc || !IdleLocked(w, w->proc)) return;
    p = std::move(w->proc);
    w->proc.reset();
    p->intentional = true;
    w->status.state = "stopped";
    w->status.pid = 0;
    w->status.hello.reset();
    w->status.stats.reset();
    w->status.idle = true;
    w->status.woke = false;
    w->status.since = clock_->Now();
    st = SnapshotLocked(w);
  }
  Logf(core::Sprintf("engine %s: nothing to do for %s: stopped (it starts again when needed)",
                     RoleName(w->role), DurationText(cfg_.IdleExit)));
  PublishStatus(st);
  p->Shutdown();
}

}  // namespace internal

std::unique_ptr<Supervisor> NewSupervisor(Config cfg) {
  return std::make_unique<internal::Impl>(std::move(cfg));
}

std::string Find(const std::string& folder) {
  namespace fs = std::filesystem;
  std::string env = core::EnvOverride("KOV_ENGINE");
  if (!env.empty()) {
    std::error_code ec;
    auto abs = fs::absolute(env, ec);
    return ec ? env : abs.string();
  }
  struct utsname u {};
  ::uname(&u);
  std::string arch = u.machine;
  if (arch == "x86_64") arch = "amd64";
  if (arch == "aarch64") arch = "arm64";
  for (const fs::path& c : {fs::path(folder) / "engine" / "lumbra-engine",
                            fs::path(folder) / ("linux-" + arch) / "engine" / "lumbra-engine"}) {
    std::error_code ec;
    if (fs::exists(c, ec) && !fs::is_directory(c, ec)) {
      auto abs = fs::absolute(c, ec);
      return ec ? c.string() : abs.string();
    }
  }
  return "";
}

}  // namespace lumbra::engine
