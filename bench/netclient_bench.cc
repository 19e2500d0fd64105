// A 1 GiB body from a loopback server through the program's HTTP client,
// guarded (with private addresses allowed, as the server is on this machine)
// and plain, beside the curl command writing the same URL to /dev/null. The
// goal: the client keeps at least 0.9 of curl's rate.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "childproc/run.h"
#include "core/context.h"
#include "netclient/netclient.h"

namespace {

using namespace lumbra;

constexpr size_t kBodySize = size_t{1} << 30;

// An HTTP server on 127.0.0.1 that answers GET /body with kBodySize bytes.
class BodyServer {
 public:
  BodyServer() : chunk_(1 << 20, 'x') {
    server_.Get("/body", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          kBodySize, "application/octet-stream",
          [this](size_t, size_t length, httplib::DataSink& sink) {
            return sink.write(chunk_.data(), std::min(length, chunk_.size()));
          });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::jthread([this] { server_.listen_after_bind(); });
    // The socket listens from bind on: connections wait in its backlog.
  }
  ~BodyServer() { server_.stop(); }

  std::string URL() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/body";
  }

 private:
  std::string chunk_;
  httplib::Server server_;
  int port_ = 0;
  std::jthread thread_;
};

BodyServer& Server() {
  static BodyServer server;
  return server;
}

void Download(benchmark::State& state, const netclient::Options& options) {
  netclient::Client client = netclient::New("direct", options);
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    core::Result<netclient::Response> r =
        client.Get(core::Context::Background(), Server().URL());
    if (!r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
    size_t total = 0;
    for (;;) {
      core::Result<size_t> n = r->body->Read(buf.data(), buf.size());
      if (!n) {
        state.SkipWithError(n.error().Message().c_str());
        return;
      }
      if (*n == 0) break;
      total += *n;
    }
    if (total != kBodySize) {
      state.SkipWithError("short body");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(kBodySize) * state.iterations());
}

void BM_ClientGuarded(benchmark::State& state) {
  netclient::Options o;
  o.Guard = true;
  o.AllowPrivate = true;
  Download(state, o);
}
BENCHMARK(BM_ClientGuarded)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ClientPlain(benchmark::State& state) { Download(state, {}); }
BENCHMARK(BM_ClientPlain)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlCommand(benchmark::State& state) {
  core::Result<std::string> curl = childproc::LookPath("curl");
  if (!curl) {
    state.SkipWithError("curl is not installed");
    return;
  }
  for (auto _ : state) {
    childproc::Command cmd;
    cmd.path = *curl;
    cmd.args = {"-s", "-S", "-o", "/dev/null", Server().URL()};
    childproc::Output out;
    if (auto r = childproc::Run(core::Context::Background(), cmd, &out); !r) {
      state.SkipWithError((r.error().Message() + ": " + out.stderr_tail).c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(kBodySize) * state.iterations());
}
BENCHMARK(BM_CurlCommand)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
