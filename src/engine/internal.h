// The supervisor's inner parts shared by its files: signals, background
// tasks, the worker processes and the workers. Not for other packages.
#ifndef LUMBRA_ENGINE_INTERNAL_H_
#define LUMBRA_ENGINE_INTERNAL_H_

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "childproc/process.h"
#include "engine/supervisor.h"

namespace lumbra::engine::internal {

inline std::string RoleName(Role r) { return std::string(protocol::RoleText(r)); }

inline std::string Join(const std::vector<std::string>& texts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += sep;
    out += texts[i];
  }
  return out;
}

// A one-shot signal that callers wait on, bounded by a context.
class Event : public std::enable_shared_from_this<Event> {
 public:
  void Fire();
  bool Fired();
  // Wakes the waiters without firing, so that they test their own condition.
  void Wake();
  // Waits until fired, ctx ends or extra() holds (tested under the lock);
  // true when fired.
  bool Wait(const core::Context& ctx, const std::function<bool()>& extra = nullptr);
  // Waits at most limit of real time; true when fired.
  bool WaitFor(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool fired_ = false;
};

// Background tasks that the owner waits for before it goes.
class Tasks {
 public:
  // Runs fn on a thread of its own; false (and nothing runs) once closed.
  bool Go(std::function<void()> fn);
  // No new tasks; waits for the running ones.
  void CloseAndWait();
  // The tasks running.
  int Running();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
  bool closed_ = false;
};

// The newest lines of standard error and unreadable standard output.
class LineTail {
 public:
  void Add(std::string line);
  std::string String();

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};
inline constexpr size_t kTailLines = 40;

// A log file that moves to path + ".1" before it passes its limit.
class RotatingLog {
 public:
  static std::unique_ptr<RotatingLog> Open(std::string path, int64_t limit);
  ~RotatingLog();
  void Line(std::string_view text);
  void Close();

 private:
  bool Reopen();
  std::string path_;
  int64_t limit_ = 0;
  std::FILE* f_ = nullptr;
  int64_t size_ = 0;
};
inline constexpr int64_t kLogLimit = 10485760;
inline constexpr size_t kStderrLine = 1048576;

class Impl;
struct Worker;

// One request in flight.
struct PendingCall {
  std::string method;
  bool job = false;
  NoteFunc notify;
  std::shared_ptr<Event> done = std::make_shared<Event>();
  std::optional<proto::Message> resp;
  std::optional<core::Error> err;
};

// One running worker process.
class Proc : public std::enable_shared_from_this<Proc> {
 public:
  Proc(Impl* s, Worker* w, Role role) : s(s), w(w), role(role) {}
  core::Result<std::string> Call(const core::Context& ctx, std::string id,
                                 std::string_view method, std::string_view params,
                                 NoteFunc notify, bool job);
  core::Result<void> Write(std::string_view id, std::string_view method,
                           std::string_view params);
  void Drop(const std::string& id);
  void KillFor(std::string reason, std::string text, bool no_restart);
  bool IsClosed();
  std::vector<std::string> Running();
  int JobCount();
  void Shutdown();
  void Poke();
  // Starts the two readers; the end of the process reaches Impl::Exited.
  void StartReaders();

  Impl* const s;
  Worker* const w;
  const Role role;
  std::unique_ptr<childproc::Process> cmd;
  int64_t pid = 0;
  LineTail tail;
  std::unique_ptr<RotatingLog> log;
  std::shared_ptr<Event> exited = std::make_shared<Event>();
  std::shared_ptr<Event> stderr_done = std::make_shared<Event>();
  std::mutex write_mu;
  std::mutex mu;
  std::map<std::string, std::shared_ptr<PendingCall>> pending;
  bool closed = false;
  std::string fail_reason, fail_err;
  bool no_restart = false;
  std::atomic<bool> hello_done{false}, intentional{false};
  std::mutex poll_mu;
  std::condition_variable poll_cv;
  bool poll_now = false;

 private:
  void ReadStdout();
  void ReadStderr();
  void HandleLine(std::string_view line);
  void LogNote(const proto::Message& m);
};

struct Worker {
  Role role = Role::gpu;
  WorkerStatus status;
  std::shared_ptr<Proc> proc;
  std::shared_ptr<Event> ready = std::make_shared<Event>();
  std::vector<core::Time> restarts;
  std::shared_ptr<Timer> timer;
  core::Time stats_at{};
  int callers = 0;
  std::shared_ptr<Timer> idle_timer;
  bool shown_jobs = false;
};

class Impl : public Supervisor {
 public:
  explicit Impl(Config cfg);
  ~Impl() override;

  core::Result<std::string> Call(const core::Context& ctx, Role role, std::string_view job_id,
                                 std::string_view method, std::string_view params,
                                 NoteFunc notify) override;
  core::Result<void> Restart(Role role) override;
  void SetCacheDir(std::string dir) override;
  void SetIdleUnload(Duration d) override;
  void SetMemoryBudget(int64_t bytes) override;
  core::Result<void> Start(const core::Context& ctx) override;
  std::vector<WorkerStatus> Status() override;
  void Stop() override;

  // Used by the processes.
  void Exited(const std::shared_ptr<Proc>& p, const core::Result<void>& exit);
  void Retiring(const std::shared_ptr<Proc>& p);
  void Emit(core::LogEntry entry);
  void Logf(const std::string& line);
  void Publish(const core::Event& ev);
  void Memory(Role role, const proto::Message& m);
  uint64_t NextControlID() { return ++ctrl_id_; }
  Duration CancelGrace() const { return cfg_.CancelGrace; }
  const std::shared_ptr<engine::Clock>& clock() const { return clock_; }
  const std::shared_ptr<Tasks>& tasks() const { return tasks_; }
  // A call of p under a time limit of the clock; "" params for none.
  core::Result<std::string> CallLimited(const std::shared_ptr<Proc>& p, std::string_view method,
                                        std::string_view params, Duration limit);

  // The budget's parts (budget.cc).
  int64_t BudgetLocked(int64_t others);
  int64_t Others();
  std::vector<std::string> LimitsEnv();
  void Configure();
  void PollStats(Worker* w, std::shared_ptr<Proc> p);
  void Evict();
  bool Unload(Role role, const std::string& model, const std::string& reason, double idle);
  void UnloadIdle(Duration minimum);
  void WriteRuntime();
  void RemoveRuntime();
  void AskForMemory();
  void WatchMemory();
  void StopWatchingMemory();
  double Aged(const Worker& w, const protocol::LoadedModel& m, core::Time now);
  // Calls fn with every loaded model of a ready worker, aged to now, in role
  // order (under mu_).
  void ForEachLoadedLocked(
      const std::function<void(Role, const protocol::LoadedModel&, double idle)>& fn);

 private:
  friend class Proc;
  void Spawn(Worker* w, bool restart);
  void FailLocked(Worker* w, const std::string& reason, const std::string& text,
                  const std::string& tail);
  WorkerStatus SnapshotLocked(Worker* w);
  void PublishStatus(const WorkerStatus& st);
  void Handshake(Worker* w, std::shared_ptr<Proc> p);
  core::Result<std::shared_ptr<Proc>> Ready(const core::Context& ctx, Role role);
  core::Result<std::string> CallTimed(const core::Context& ctx, const std::shared_ptr<Proc>& p,
                                      Role role, std::string_view job_id,
                                      std::string_view method, std::string_view params,
                                      NoteFunc notify);
  core::Result<std::shared_ptr<Proc>> StartProcess(Worker* w);
  void IdleCheck(Worker* w, const std::shared_ptr<Proc>& p);
  bool IdleLocked(Worker* w, const std::shared_ptr<Proc>& p);
  void IdleExit(Worker* w);
  Duration NextPoll(Worker* w, const std::shared_ptr<Proc>& p);

  Config cfg_;
  std::shared_ptr<engine::Clock> clock_;
  std::shared_ptr<Tasks> tasks_ = std::make_shared<Tasks>();
  std::vector<Role> roles_;
  std::atomic<uint64_t> ctrl_id_{0};
  std::mutex mu_;
  std::map<Role, std::unique_ptr<Worker>> workers_;
  bool stopped_ = false;
  // The family's part, under family_mu_ (taken before mu_).
  std::mutex family_mu_;
  std::string written_;
  core::Time asked_{};
  std::unique_ptr<FamilyWatch> watcher_;
};

}  // namespace lumbra::engine::internal

#endif  // LUMBRA_ENGINE_INTERNAL_H_
