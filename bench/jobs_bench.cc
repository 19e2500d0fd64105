// Submits 50,000 no-op jobs across the lanes through the outbox into a fresh
// kov.db and waits for all of them: jobs per second, and the dispatch latency
// from submission to the executor's start. A job's final event goes out only
// once its final state is saved, so the time ends with every job persisted;
// the rows are counted afterwards, outside the timing.
//
// The argument is the number of threads that submit, each waiting for its
// Submit in turn as a caller does: with one, every Submit waits for a commit
// of its own; with more, submissions made meanwhile share commits.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "jobs/sched.h"
#include "scratch.h"
#include "store/sqlitestore/sqlitestore.h"

namespace {

using namespace lumbra;

constexpr int kJobs = 50'000;
const char* const kLanes[] = {"io", "thumb", "media", "gpu", "net", "tool"};

void BM_SchedulerThroughput(benchmark::State& state) {
  auto ctx = core::Context::Background();
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<bench::Scratch> scratch(std::in_place, "jobs");
    auto db = std::move(*store::sqlitestore::Store::Open(ctx, scratch->Dir()));
    std::mutex mu;
    std::condition_variable cv;
    int finished = 0;
    std::atomic<int64_t> latency_ns_sum = 0;
    jobs::Options opts;
    opts.Store = &db->Jobs();
    opts.Publish = [&](const jobs::Updated& u) {
      if (jobs::Terminal(u.Job.State)) {
        std::lock_guard lock(mu);
        if (++finished == kJobs) cv.notify_all();
      }
    };
    auto sched = jobs::New(opts);
    sched->Register("bench.noop", std::make_shared<jobs::ExecutorFunc>(
                                      [&](const core::Context&, const jobs::Job& job,
                                          const jobs::ProgressFunc&,
                                          const jobs::ChunkFunc&) -> core::Result<std::string> {
                                        auto waited = std::chrono::system_clock::now() - job.Created;
                                        latency_ns_sum += std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count();
                                        return std::string();
                                      }));
    (void)sched->Start(ctx);
    state.ResumeTiming();

    const int submitters = static_cast<int>(state.range(0));
    std::atomic<bool> failed = false;
    auto start = std::chrono::steady_clock::now();
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < submitters; ++t) {
        threads.emplace_back([&, t] {
          for (int i = t; i < kJobs && !failed; i += submitters) {
            jobs::Spec spec;
            spec.Kind = "bench.noop";
            spec.Lane = kLanes[i % std::size(kLanes)];
            if (!sched->Submit(ctx, spec)) failed = true;
          }
        });
      }
    }
    if (failed) {
      state.SkipWithError("submit failed");
      break;
    }
    {
      std::unique_lock lock(mu);
      cv.wait_for(lock, std::chrono::minutes(10), [&] { return finished == kJobs; });
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    jobs::Filter succeeded;
    succeeded.States = std::vector<jobs::State>{jobs::State(jobs::kSucceeded)};
    auto stored = db->Jobs().LoadJobs(ctx, succeeded);
    if (!stored || stored->size() != static_cast<size_t>(kJobs)) {
      state.SkipWithError("not every job was saved as succeeded");
    }
    (void)sched->Close();
    sched.reset();
    db.reset();
    scratch.reset();
    state.counters["jobs_per_second"] = kJobs / seconds;
    state.counters["dispatch_latency_ms"] =
        static_cast<double>(latency_ns_sum.load()) / kJobs / 1e6;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SchedulerThroughput)
    ->ArgName("submitters")
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
