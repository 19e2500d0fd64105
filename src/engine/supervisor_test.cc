#include "engine/supervisor.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "core/format.h"
#include "engine/test_rig_test.h"

namespace lumbra::engine {
namespace {

using namespace std::chrono_literals;
const auto bg = core::Context::Background();

std::map<std::string, int> EnvNames(int64_t pid, std::map<std::string, std::string>* values) {
  std::string env = testutil::ReadFile("/proc/" + std::to_string(pid) + "/environ");
  std::map<std::string, int> names;
  size_t start = 0;
  while (start < env.size()) {
    size_t end = env.find('\0', start);
    std::string entry = env.substr(start, end - start);
    size_t eq = entry.find('=');
    names[entry.substr(0, eq)]++;
    (*values)[entry.substr(0, eq)] = entry.substr(eq + 1);
    start = end + 1;
  }
  return names;
}

std::set<std::string> FdTargets(int64_t pid) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    out.insert(std::filesystem::read_symlink(e.path(), ec).string());
  }
  return out;
}

// The ids of the requests in the stand-in's request log, in order.
std::vector<std::string> RequestIDs(const std::string& log) {
  std::vector<std::string> ids;
  std::regex id_re(R"re(^\{"id":"([^"]+)")re");
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    std::string line = log.substr(start, end - start);
    std::smatch m;
    if (std::regex_search(line, m, id_re)) ids.push_back(m[1]);
    start = end == std::string::npos ? log.size() : end + 1;
  }
  return ids;
}

TEST(SupervisorTest, StartsGreetsAndNumbersControlCalls) {
  // A descriptor the test holds open, inheritable: no worker may see it.
  std::string secret_path;
  for (std::string idle_env : {"", "7"}) {
    Rig rig("", [&](Config& c) {
      c.OnDemand = {Role::media};
      c.IdleUnload = 30s;
      if (!idle_env.empty()) c.Env.push_back("KOV_IDLE_UNLOAD_SECONDS=" + idle_env);
    });
    secret_path = rig.dir.Join("secret");
    testutil::WriteFile(secret_path, "x");
    int secret = ::open(secret_path.c_str(), O_RDONLY);
    ASSERT_TRUE(rig.sup->Start(bg).has_value());
    WorkerStatus gpu = rig.WaitState(Role::gpu, "ready");
    EXPECT_EQ(rig.States(Role::gpu), (std::vector<std::string>{"starting", "ready"}));
    ASSERT_TRUE(gpu.hello.has_value());
    EXPECT_EQ(gpu.hello->methods.size(), 15u);
    EXPECT_TRUE(rig.HasLine(core::Sprintf(
        "engine gpu: ready: lumbra-engine-standin 0.1.0 (protocol 2), pid %d, 15 methods, on %s %s",
        gpu.pid, gpu.hello->device.name, gpu.hello->device.os)));
    EXPECT_EQ(rig.sup->Status()[1].state, "stopped");  // media waits for its first call

    ASSERT_TRUE(rig.sup->Call(bg, Role::gpu, "", "engine.stats", "", nullptr).has_value());
    auto probe = rig.sup->Call(bg, Role::media, "", "media.probe", R"({"input":"/x"})", nullptr);
    ASSERT_TRUE(probe.has_value()) << probe.error().Message();
    WorkerStatus media = rig.sup->Status()[1];
    EXPECT_EQ(media.state, "ready");
    EXPECT_EQ(RequestIDs(rig.Requests()), (std::vector<std::string>{"c1", "c2", "c3", "c4"}));

    std::map<std::string, std::string> values;
    auto names = EnvNames(gpu.pid, &values);
    for (const auto& [name, count] : names) EXPECT_EQ(count, 1) << name;
    EXPECT_EQ(values["KOV_IDLE_UNLOAD_SECONDS"], idle_env.empty() ? "30" : idle_env);
    EXPECT_FALSE(values.contains("KOV_MEMORY_BUDGET"));  // no hello had told the memory

    auto gpu_fds = FdTargets(gpu.pid);
    auto media_fds = FdTargets(media.pid);
    EXPECT_FALSE(gpu_fds.contains(secret_path));
    EXPECT_FALSE(media_fds.contains(secret_path));
    for (const auto& t : gpu_fds) {
      if (t.starts_with("pipe:")) EXPECT_FALSE(media_fds.contains(t)) << t;
    }
    ::close(secret);
  }
}

TEST(SupervisorTest, ExitMidCallFailsEveryPendingCall) {
  Rig rig(R"({"methods":{"embed.text":[{"cancel":"wait"}],"engine.stats":[{"exit":3}]}})");
  ASSERT_TRUE(rig.sup->Start(bg).has_value());
  rig.WaitState(Role::gpu, "ready");
  core::Result<std::string> job;
  std::thread t([&] {
    job = rig.sup->Call(bg, Role::gpu, "j1", "embed.text", R"({"model":"m","texts":["a"]})",
                        nullptr);
  });
  ASSERT_TRUE(rig.Until([&] {
    auto st = rig.sup->Status();
    return !st[0].running.empty();
  }));
  auto stats = rig.sup->Call(bg, Role::gpu, "", "engine.stats", "", nullptr);
  t.join();
  ASSERT_FALSE(stats.has_value());
  EXPECT_EQ(stats.error().Message(), "engine worker exited: engine unavailable");
  EXPECT_TRUE(stats.error().Is(core::ErrEngineUnavailable));
  ASSERT_FALSE(job.has_value());
  EXPECT_TRUE(job.error().Is(WorkerExited()));
  WorkerStatus failed = rig.WaitState(Role::gpu, "failed");
  EXPECT_EQ(failed.reason, "crashed");
  EXPECT_EQ(failed.err, "the engine exited: exit status 3");
  EXPECT_EQ(failed.restartAt - rig.clock->Now(), 1s);
}

TEST(SupervisorTest, CrashAtEveryStartBacksOffThenGivesUp) {
  for (int code : {3, 75}) {
    std::string lines;
    for (int i = 1; i <= 50; ++i) lines += (i > 1 ? "," : "") + core::Sprintf("\"line %d\"", i);
    Rig rig(core::Sprintf(R"({"start":[{"exit":%d,"stderr":[%s]}]})", code, lines));
    ASSERT_TRUE(rig.sup->Start(bg).has_value());
    for (Duration delay : {1s, 2s, 4s}) {
      WorkerStatus st = rig.WaitStatus(
          Role::gpu, [](const WorkerStatus& s) { return s.state == "failed"; });
      EXPECT_EQ(st.restartAt - rig.clock->Now(), delay) << code;
      rig.clock->Advance(delay - 1ms);
      EXPECT_EQ(rig.sup->Status()[0].state, "failed");
      {
        std::lock_guard lock(rig.mu);
        rig.statuses.clear();
      }
      rig.clock->Advance(1ms);
    }
    WorkerStatus last = rig.WaitStatus(Role::gpu, [](const WorkerStatus& s) {
      return s.state == "failed" && s.restartAt == core::Time{};
    });
    EXPECT_EQ(last.reason, "crashed");
    EXPECT_EQ(last.err, core::Sprintf("the engine exited: exit status %d", code));
    EXPECT_EQ(last.restarts, 3);
    std::string tail;
    for (int i = 11; i <= 50; ++i) tail += (i > 11 ? "\n" : "") + core::Sprintf("line %d", i);
    EXPECT_EQ(last.stderrTail, tail);
    auto call = rig.sup->Call(bg, Role::gpu, "", "engine.stats", "", nullptr);
    ASSERT_FALSE(call.has_value());
    EXPECT_TRUE(call.error().Is(core::ErrEngineUnavailable));
    EXPECT_EQ(call.error().Message(),
              core::Sprintf("the gpu engine is not ready (the engine exited: exit status %d): "
                            "engine unavailable",
                            code));
  }
}

TEST(SupervisorTest, WatchdogExitStartsANewWorkerAtOnce) {
  Rig rig(
      R"({"methods":{"doc.ocr":[{"cancel":"wait"}],)"
      R"("doc.text":[{"watchdog":{"path":"/a.pdf","reason":"time","limit":60}},{}]}})",
      [](Config& c) { c.Roles = {Role::media}; });
  ASSERT_TRUE(rig.sup->Start(bg).has_value());
  WorkerStatus first = rig.WaitState(Role::media, "ready");
  core::Result<std::string> other;
  std::thread t([&] {
    other = rig.sup->Call(bg, Role::media, "j-ocr", "doc.ocr", R"({"input":"/b.pdf"})", nullptr);
  });
  ASSERT_TRUE(rig.Until([&] { return !rig.sup->Status()[0].running.empty(); }));
  auto r = rig.sup->Call(bg, Role::media, "j-text", "doc.text", R"({"input":"/a.pdf"})", nullptr);
  t.join();
  ASSERT_FALSE(r.has_value());
  const proto::Error* e = proto::AsEngineError(r.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, "watchdog");
  EXPECT_EQ(e->data, R"({"limit":60,"path":"/a.pdf","reason":"time"})");
  ASSERT_FALSE(other.has_value());
  EXPECT_TRUE(other.error().Is(WorkerExited()));
  EXPECT_TRUE(rig.HasLine("engine media: its watchdog stopped a file; starting a new one"));
  WorkerStatus next = rig.WaitStatus(Role::media, [&](const WorkerStatus& s) {
    return s.state == "ready" && s.pid != first.pid;
  });
  EXPECT_EQ(next.restarts, 1);
  EXPECT_EQ(next.restartAt, core::Time{});
  // No back-off: the clock never moved.
  EXPECT_TRUE(rig.sup->Call(bg, Role::media, "j-2", "doc.text", R"({"input":"/a.pdf"})", nullptr)
                  .has_value());
}

TEST(SupervisorTest, AJobThatIgnoresItsCancellationIsStuck) {
  Rig rig(R"({"methods":{"embed.text":[{"cancel":"ignore","delay":60}]}})");
  ASSERT_TRUE(rig.sup->Start(bg).has_value());
  rig.WaitState(Role::gpu, "ready");
  auto [ctx, cancel] = core::WithCancel(bg);
  core::Result<std::string> r;
  std::thread t([&, ctx = ctx] {
    r = rig.sup->Call(ctx, Role::gpu, "j1", "embed.text", R"({"model":"m","texts":["a"]})",
                      nullptr);
  });
  ASSERT_TRUE(rig.Until([&] { return !rig.sup->Status()[0].running.empty(); }));
  size_t before = rig.clock->Pending();
  cancel();
  // The grace timer and the cancel call's own limit.
  ASSERT_TRUE(rig.clock->WaitPending(before + 2));
  ASSERT_TRUE(rig.Until([&] { return rig.Requests().find("job.cancel") != std::string::npos; }));
  rig.clock->Advance(5s);
  t.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(core::ErrCancelled)) << r.error().Message();
  EXPECT_TRUE(rig.HasLine(
      "engine gpu: job j1 did not stop within 5s of being cancelled: restarting the worker"));
  WorkerStatus st = rig.WaitState(Role::gpu, "failed");
  EXPECT_EQ(st.reason, "stuck");
  EXPECT_EQ(st.err, "job j1 did not stop within 5s of being cancelled");
  EXPECT_EQ(st.restartAt - rig.clock->Now(), 1s);
  rig.clock->Advance(1s);
  EXPECT_EQ(rig.WaitState(Role::gpu, "ready").restarts, 1);
}

TEST(SupervisorTest, OverlongLinesAndTwiceSentAnswers) {
  Rig rig(R"({"methods":{"embed.text":[{"rawBytes":5242880},{}],)"
          R"("engine.flush":[{"twice":true},{"stderrBytes":2097152},{"stderr":["after"]}]}})",
          [](Config& c) { c.LogDir = ""; });
  ASSERT_TRUE(rig.sup->Start(bg).has_value());
  rig.WaitState(Role::gpu, "ready");
  // Twice answered: settled once, and the next call gets its own answer.
  EXPECT_EQ(*rig.sup->Call(bg, Role::gpu, "", "engine.flush", "", nullptr), "{}");
  auto stats = rig.sup->Call(bg, Role::gpu, "", "engine.stats", "", nullptr);
  ASSERT_TRUE(stats.has_value());
  EXPECT_NE(stats->find("memory"), std::string::npos);

  auto big = rig.sup->Call(bg, Role::gpu, "j1", "embed.text", R"({"model":"m","texts":["a"]})",
                           nullptr);
  ASSERT_FALSE(big.has_value());
  const proto::Error* e = proto::AsEngineError(big.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, "input_too_long");
  EXPECT_EQ(e->message,
            "The result of embed.text is 5242880 bytes, over the protocol's limit of 4194304");
  EXPECT_EQ(e->data, R"({"limit":4194304,"actual":5242880,"unit":"bytes"})");
  EXPECT_TRUE(rig.sup->Call(bg, Role::gpu, "j2", "embed.text", R"({"model":"m","texts":["a"]})",
                            nullptr)
                  .has_value());

  // A 2 MiB line of standard error is logged cut short, and reading goes on.
  ASSERT_TRUE(rig.sup->Call(bg, Role::gpu, "", "engine.flush", "", nullptr).has_value());
  ASSERT_TRUE(rig.sup->Call(bg, Role::gpu, "", "engine.flush", "", nullptr).has_value());
  ASSERT_TRUE(rig.Until([&] {
    return !rig.entries.empty() && rig.entries.back().Message == "after";
  }));
  {
    std::lock_guard lock(rig.mu);
    std::string cut = std::string(1024, 'x') + " … (2097152 bytes)";
    bool found = false;
    for (const auto& entry : rig.entries) found = found || entry.Message == cut;
    EXPECT_TRUE(found);
    EXPECT_EQ(rig.entries.back().Source, "engine:gpu");
  }

  // A request one byte over the limit is refused before it is written.
  std::string head = R"({"id":"c9","method":"engine.flush","params":{"pad":")";
  std::string pad(4194305 - head.size() - 4, 'y');
  std::string before = rig.Requests();
  auto over = rig.sup->Call(bg, Role::gpu, "c9", "engine.flush", R"({"pad":")" + pad + "\"}",
                            nullptr);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Message(), "request of 4194305 bytes is over the protocol's limit");
  EXPECT_EQ(rig.Requests(), before);
}

TEST(SupervisorTest, WorkerLogRotates) {
  testutil::TempDir logs;
  std::string path = logs.Join("engine-gpu.log");
  testutil::WriteFile(path, std::string(10485700, 'o'));
  Rig rig(R"({"methods":{"engine.flush":[{"stderr":[")" + std::string(100, 'z') + R"("]}]}})",
          [&](Config& c) { c.LogDir = logs.Path(); });
  ASSERT_TRUE(rig.sup->Start(bg).has_value());
  rig.WaitState(Role::gpu, "ready");
  ASSERT_TRUE(rig.sup->Call(bg, Role::gpu, "", "engine.flush", "", nullptr).has_value());
  ASSERT_TRUE(rig.Until([&] {
    for (const auto& e : rig.entries) {
      if (e.Message == std::string(100, 'z')) return true;
    }
    return false;
  }));
  rig.sup->Stop();
  std::string old = testutil::ReadFile(path + ".1");
  EXPECT_EQ(old.substr(0, 10485700), std::string(10485700, 'o'));
  EXPECT_LE(old.size(), 10485760u);
  EXPECT_EQ(testutil::ReadFile(path), std::string(100, 'z') + "\n");

  // A file already over the limit moves away before the first line.
  testutil::WriteFile(path, std::string(10485761, 'p'));
  Rig again("", [&](Config& c) { c.LogDir = logs.Path(); });
  ASSERT_TRUE(again.sup->Start(bg).has_value());
  again.WaitState(Role::gpu, "ready");
  again.sup->Stop();
  EXPECT_EQ(std::filesystem::file_size(path + ".1"), 10485761u);
  EXPECT_LT(std::filesystem::file_size(path), 1000u);
}

TEST(SupervisorTest, JobTimeoutStopsTheCall) {
  Rig rig(R"({"methods":{"doc.text":[{"delay":10}]}})", [](Config& c) {
    c.OnDemand = {Role::media};
    c.JobTimeout = [](std::string_view, std::string_view) -> Duration { return 2s; };
  });
  ASSERT_TRUE(rig.sup->Start(bg).has_value());
  core::Result<std::string> r;
  std::thread t([&] {
    r = rig.sup->Call(bg, Role::media, "j-doc", "doc.text", R"({"input":"/a.pdf"})", nullptr);
  });
  ASSERT_TRUE(rig.Until([&] { return !rig.sup->Status()[1].running.empty(); }));
  rig.clock->Advance(2s);
  t.join();
  ASSERT_FALSE(r.has_value());
  const proto::Error* e = proto::AsEngineError(r.error());
  ASSERT_NE(e, nullptr) << r.error().Message();
  EXPECT_EQ(e->code, "timeout");
  EXPECT_EQ(e->message, "The engine took longer than 2s for doc.text: stopped");
  EXPECT_TRUE(rig.HasLine("engine media: doc.text j-doc took longer than 2s: stopped"));
}

TEST(SupervisorTest, MissingProgramAndUnknownRole) {
  Rig rig("", [](Config& c) { c.Bin = ""; });
  ASSERT_TRUE(rig.sup->Start(bg).has_value());
  WorkerStatus st = rig.WaitState(Role::gpu, "failed");
  EXPECT_EQ(st.reason, "missing");
  EXPECT_EQ(st.err,
            "lumbra-engine was not found: build it with scripts/build-engine.sh, or set KOV_ENGINE");
  auto r = rig.sup->Restart(Role::media);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(core::ErrInvalidRequest));
  EXPECT_EQ(Find(rig.dir.Path()), "");
  std::filesystem::create_directories(rig.dir.Dir() / "engine");
  testutil::WriteFile(rig.dir.Join("engine/lumbra-engine"), "");
  EXPECT_EQ(Find(rig.dir.Path()), rig.dir.Join("engine/lumbra-engine"));
}

TEST(SupervisorTest, IdleExitAndWakeOnCall) {
  Rig rig("", [](Config& c) { c.IdleExit = 600s; });
  ASSERT_TRUE(rig.sup->Start(bg).has_value());
  rig.WaitState(Role::gpu, "ready");
  ASSERT_TRUE(rig.clock->WaitPending(1));
  rig.clock->Advance(600s);
  WorkerStatus st = rig.WaitState(Role::gpu, "stopped");
  EXPECT_TRUE(st.idle);
  EXPECT_TRUE(rig.HasLine(
      "engine gpu: nothing to do for 10m0s: stopped (it starts again when needed)"));
  ASSERT_TRUE(rig.sup->Call(bg, Role::gpu, "", "engine.stats", "", nullptr).has_value());
  EXPECT_TRUE(rig.sup->Status()[0].woke);
}

TEST(DurationTextTest, Units) {
  EXPECT_EQ(DurationText(45s), "45s");
  EXPECT_EQ(DurationText(60s), "1m0s");
  EXPECT_EQ(DurationText(3900s), "1h5m0s");
  EXPECT_EQ(DurationText(2500ms), "2.5s");
}

}  // namespace
}  // namespace lumbra::engine
