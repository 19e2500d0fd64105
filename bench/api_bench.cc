// The local API under load: "GET /v1/items?limit=50" and "GET /v1/items/{id}"
// on a library of 50,000 items, each from 32 keep-alive clients, beside a bare
// cpp-httplib server answering "hello" in the same run (the goal: half its
// rate or more), with requests a second and the 99th percentile of the
// latency as counters; then 60 seconds of the two routes mixed, which must
// answer every request with 200. The per-token limit of requests a minute is
// raised: one token here stands for many clients.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/server.h"
#include "filled_library.h"
#include "library/library.h"
#include "scratch.h"

namespace {

using namespace lumbra;
using Clock = std::chrono::steady_clock;

constexpr int64_t kItems = 50000;
constexpr int kClients = 32;
constexpr int kPerClient = 300;
constexpr char kToken[] = "lumbra_bench-token";

const char kFill[] = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
INSERT INTO items (id, kind, ext, name, file_name, storage, rel_path, size,
                   width, height, rating, added_at, updated_at, thumb_state)
SELECT printf('01HX%022d', i),
       CASE i % 10 WHEN 0 THEN 'video' WHEN 1 THEN 'pdf' ELSE 'image' END,
       'png', 'Item ' || i, 'item.png', 'managed', 'item.png',
       1000 + (i * 7919) % 5000000, 100 + i % 4000, 100 + i % 3000, i % 6,
       1700000000000 + ((i * 7919) % ?) * 1000, 1700000000000, 'ready'
FROM n;
)sql";

struct Fixture {
  bench::Scratch scratch{"api"};
  std::shared_ptr<library::Library> lib;
  std::unique_ptr<api::Server> server;
  httplib::Server hello;
  std::thread hello_thread;
  int hello_port = 0;
  std::string error;

  Fixture() {
    auto filled = bench::FilledLibrary(scratch.Dir(), kFill, {kItems, kItems});
    if (!filled) {
      error = filled.error().Message();
      return;
    }
    lib = *filled;
    api::Options o;
    o.Libraries.Current = [this] { return lib; };
    o.RequestsPerMinute = 1 << 30;
    o.Logf = [](std::string_view) {};
    server = std::make_unique<api::Server>(std::move(o));
    server->SetToken(kToken);
    if (auto ok = server->Start(0); !ok) error = ok.error().Message();

    hello.new_task_queue = [] { return new httplib::ThreadPool(64); };
    hello.set_keep_alive_max_count(1 << 30);
    hello.set_tcp_nodelay(true);
    hello.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    hello_port = hello.bind_to_any_port("127.0.0.1");
    hello_thread = std::thread([this] { hello.listen_after_bind(); });
    while (!hello.is_running()) std::this_thread::yield();
  }
  ~Fixture() {
    hello.stop();
    if (hello_thread.joinable()) hello_thread.join();
    if (server) server->Stop();
    if (lib) (void)lib->Close();
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

// The path of the n-th request of a route.
using Target = std::string (*)(int64_t n);
std::string Hello(int64_t) { return "/hello"; }
std::string ListPage(int64_t n) {
  return "/v1/items?limit=50&offset=" + std::to_string((n * 50) % 5000);
}
std::string OneItem(int64_t n) {
  char id[32];
  std::snprintf(id, sizeof id, "01HX%022d", 1 + (n * 7919) % kItems);
  return std::string("/v1/items/") + id;
}

struct Load {
  int64_t requests = 0;
  int64_t errors = 0;
  double seconds = 0;
  double p99_ms = 0;
};

// kClients keep-alive clients sending requests until each sent `per_client`
// or `until` passed.
Load Run(int port, Target target, int per_client, Clock::time_point until) {
  std::vector<std::vector<double>> lat(kClients);
  std::atomic<int64_t> errors{0};
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client cli("127.0.0.1", port);
      cli.set_keep_alive(true);
      cli.set_tcp_nodelay(true);
      httplib::Headers h = {{"Authorization", std::string("Bearer ") + kToken}};
      for (int i = 0; i < per_client && Clock::now() < until; ++i) {
        auto t0 = Clock::now();
        auto res = cli.Get(target(int64_t{c} * per_client + i), h);
        lat[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!res || res->status != 200) {
          if (errors++ == 0) {
            std::fprintf(stderr, "api_bench: %s: %s\n", target(int64_t{c} * per_client + i).c_str(),
                         res ? std::to_string(res->status).c_str()
                             : httplib::to_string(res.error()).c_str());
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  Load out;
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
  out.requests = static_cast<int64_t>(all.size());
  out.errors = errors;
  if (!all.empty()) {
    std::sort(all.begin(), all.end());
    out.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return out;
}

void Report(benchmark::State& state, const Load& l) {
  state.counters["req/s"] = l.requests / l.seconds;
  state.counters["p99_ms"] = l.p99_ms;
  state.counters["errors"] = static_cast<double>(l.errors);
  if (l.errors > 0) state.SkipWithError("requests failed");
}

void BM_Route(benchmark::State& state, bool bare, Target target) {
  Fixture& f = Shared();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  int port = bare ? f.hello_port : f.server->Port();
  Load total;
  for (auto _ : state) {
    Load l = Run(port, target, kPerClient, Clock::time_point::max());
    total.requests += l.requests;
    total.errors += l.errors;
    total.seconds += l.seconds;
    total.p99_ms = std::max(total.p99_ms, l.p99_ms);
  }
  Report(state, total);
}
BENCHMARK_CAPTURE(BM_Route, bare_hello, true, Hello)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Route, items_limit_50, false, ListPage)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Route, item_by_id, false, OneItem)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// 60 seconds of both routes, half the clients on each.
std::string Mixed(int64_t n) { return n % 2 == 0 ? ListPage(n) : OneItem(n); }

void BM_Soak60s(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) {
    Load l = Run(f.server->Port(), Mixed, 1 << 30, Clock::now() + std::chrono::seconds(60));
    Report(state, l);
  }
}
BENCHMARK(BM_Soak60s)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
