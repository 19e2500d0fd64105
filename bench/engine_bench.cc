// The engine supervisor against the stand-in engine: "engine.stats" round
// trips through Supervisor::Call (p50, p99), embedding jobs through Client
// and Gate, the time from a killed worker to a ready one (the back-off left
// out: the restart timer runs on a clock moved by hand) and from a watchdog
// exit to a ready one, and 100 callers across 20 crashes: every call
// settled, and the threads and descriptors of this process back to their
// count (the failures of the callers are listed by their text on standard
// error). engine_proto_bench holds the bare round trip to compare with.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/client.h"
#include "engine/gate.h"
#include "engine/standin/launch.h"
#include "engine/supervisor.h"

namespace {

namespace e = lumbra::engine;
namespace core = lumbra::core;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const core::Context bg = core::Context::Background();

size_t Count(const char* dir) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       it != std::filesystem::directory_iterator(); ++it) {
    ++n;
  }
  return n;
}

// Statuses published by one supervisor, to wait on.
struct Watch {
  explicit Watch(core::Bus& bus) {
    off = bus.Subscribe(
        [this](const core::Event& ev) {
          std::lock_guard lock(mu);
          last = static_cast<const e::StatusChanged&>(ev).status;
          ++seen;
          cv.notify_all();
        },
        {"engine.status"});
  }
  ~Watch() { off(); }
  // Waits for a status in state after the count mark.
  bool WaitFor(const std::string& state, uint64_t mark) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 20s, [&] { return seen > mark && last.state == state; });
  }
  uint64_t Mark() {
    std::lock_guard lock(mu);
    return seen;
  }
  std::mutex mu;
  std::condition_variable cv;
  e::WorkerStatus last;
  uint64_t seen = 0;
  core::Unsubscribe off;
};

e::Config BaseConfig(core::Bus* bus, std::shared_ptr<e::Clock> clock) {
  e::Config cfg;
  cfg.Bin = lumbra::engine::standin::StandinPath();
  cfg.Bus = bus;
  cfg.StatsEvery = e::Duration(-1);
  cfg.Logf = [](const std::string&) {};
  cfg.Log = [](const core::LogEntry&) {};
  cfg.Clock = std::move(clock);
  return cfg;
}

void Percentiles(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// Times each run of call (false ends the loop) and reports p50 and p99.
void TimedLoop(benchmark::State& state, const std::function<core::Result<void>()>& call) {
  std::vector<double> micros;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (auto r = call(); !r) {
      state.SkipWithError(r.error().Message().c_str());
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  Percentiles(state, micros);
  state.SetItemsProcessed(state.iterations());
}

void BM_SupervisorStats(benchmark::State& state) {
  core::Bus bus;
  Watch w(bus);
  auto sup = e::NewSupervisor(BaseConfig(&bus, nullptr));
  (void)sup->Start(bg);
  TimedLoop(state, [&]() -> core::Result<void> {
    auto r = sup->Call(bg, e::Role::gpu, "", "engine.stats", "", nullptr);
    if (!r) return core::Fail(r.error());
    return {};
  });
}

// Jobs straight through the supervisor, to tell the gate's and client's
// share from the engine's.
void BM_SupervisorJobs(benchmark::State& state) {
  core::Bus bus;
  auto sup = e::NewSupervisor(BaseConfig(&bus, nullptr));
  (void)sup->Start(bg);
  int n = 0;
  TimedLoop(state, [&]() -> core::Result<void> {
    auto r = sup->Call(bg, e::Role::gpu, "j" + std::to_string(++n), "embed.text",
                       R"({"model":"m","texts":["a text"]})", nullptr);
    if (!r) return core::Fail(r.error());
    return {};
  });
}
BENCHMARK(BM_SupervisorJobs)->UseRealTime();
BENCHMARK(BM_SupervisorStats)->UseRealTime();

void BM_ClientGateJobs(benchmark::State& state) {
  core::Bus bus;
  auto sup = e::NewSupervisor(BaseConfig(&bus, nullptr));
  (void)sup->Start(bg);
  e::Gate gate(sup.get());
  e::Client client{&gate, {}};
  lumbra::engine::protocol::EmbedTextParams params;
  params.model = "m";
  params.texts = {"a text"};
  TimedLoop(state, [&]() -> core::Result<void> {
    auto r = client.EmbedText(bg, {}, params);
    if (!r) return core::Fail(r.error());
    return {};
  });
}
BENCHMARK(BM_ClientGateJobs)->UseRealTime();

// A started supervisor on a hand-moved clock whose worker the bench kills.
struct Crashing {
  Crashing() : w(bus), clock(std::make_shared<e::FakeClock>()) {
    e::Config cfg = BaseConfig(&bus, clock);
    // No deadlines: moving the clock past the back-off must not time calls
    // out.
    cfg.JobTimeout = [](std::string_view, std::string_view) { return e::Duration(0); };
    sup = e::NewSupervisor(cfg);
    uint64_t mark = w.Mark();
    (void)sup->Start(bg);
    w.WaitFor("ready", mark);
  }
  // Kills the worker and moves the clock past the back-off; true once a
  // new worker is ready.
  bool KillAndRestart() {
    clock->Advance(601s);  // the restarts so far leave the window
    int64_t pid = sup->Status()[0].pid;
    if (pid <= 0) return false;
    uint64_t mark = w.Mark();
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    w.WaitFor("failed", mark);
    mark = w.Mark();
    clock->Advance(1s);
    return w.WaitFor("ready", mark);
  }
  core::Bus bus;
  Watch w;
  std::shared_ptr<e::FakeClock> clock;
  std::unique_ptr<e::Supervisor> sup;
};

void BM_RestartAfterKill(benchmark::State& state) {
  Crashing c;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!c.KillAndRestart()) {
      state.SkipWithError("no restart");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}
BENCHMARK(BM_RestartAfterKill)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_WatchdogExitToReady(benchmark::State& state) {
  std::string data = (std::filesystem::temp_directory_path() / "engine_bench_watchdog.json").string();
  std::ofstream(data) << R"({"methods":{"engine.flush":[{"watchdog":{"reason":"time"}}]}})";
  std::filesystem::remove(data + ".state");
  core::Bus bus;
  Watch w(bus);
  auto cfg = BaseConfig(&bus, std::make_shared<e::FakeClock>());
  cfg.Env = {"LUMBRA_STANDIN_DATA=" + data};
  auto sup = e::NewSupervisor(cfg);
  uint64_t mark = w.Mark();
  (void)sup->Start(bg);
  w.WaitFor("ready", mark);
  for (auto _ : state) {
    mark = w.Mark();
    auto t0 = Clock::now();
    (void)sup->Call(bg, e::Role::gpu, "", "engine.flush", "", nullptr);
    if (!w.WaitFor("ready", mark)) {
      state.SkipWithError("no new worker");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  sup.reset();
  std::filesystem::remove(data);
  std::filesystem::remove(data + ".state");
}
BENCHMARK(BM_WatchdogExitToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CallersAcrossCrashes(benchmark::State& state) {
  // The kernel's deadline thread, made once for the whole process.
  core::WithTimeout(bg, 1s).second();
  size_t threads_before = Count("/proc/self/task");
  size_t fds_before = Count("/proc/self/fd");
  std::atomic<int64_t> settled{0}, ok{0};
  std::mutex errors_mu;
  std::map<std::string, int64_t> errors;
  for (auto _ : state) {
    auto c = std::make_unique<Crashing>();
    e::Supervisor* sup = c->sup.get();
    std::atomic<bool> done{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 100; ++i) {
      callers.emplace_back([&, i] {
        while (!done) {
          auto [ctx, cancel] = core::WithTimeout(bg, 5s);
          auto r = sup->Call(ctx, e::Role::gpu, i % 2 ? "j" + std::to_string(i) : "",
                             i % 2 ? "embed.text" : "engine.stats",
                             i % 2 ? R"({"model":"m","texts":["a"]})" : "", nullptr);
          cancel();
          ++settled;
          if (r) {
            ++ok;
          } else if (i % 2 == 0) {
            std::lock_guard lock(errors_mu);
            errors[r.error().Message()]++;
          }
        }
      });
    }
    for (int crash = 0; crash < 20; ++crash) c->KillAndRestart();
    done = true;
    for (auto& t : callers) t.join();
    c.reset();
  }
  size_t threads_after = Count("/proc/self/task");
  for (int i = 0; i < 200 && threads_after > threads_before; ++i) {
    std::this_thread::sleep_for(5ms);  // detached threads finishing their exit
    threads_after = Count("/proc/self/task");
  }
  for (const auto& [m, n] : errors) std::fprintf(stderr, "%lld x %s\n", static_cast<long long>(n), m.c_str());
  state.counters["calls_settled"] = static_cast<double>(settled);
  state.counters["calls_ok"] = static_cast<double>(ok);
  state.counters["threads_extra"] =
      static_cast<double>(threads_after) - static_cast<double>(threads_before);
  state.counters["fds_extra"] =
      static_cast<double>(Count("/proc/self/fd")) - static_cast<double>(fds_before);
}
BENCHMARK(BM_CallersAcrossCrashes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
