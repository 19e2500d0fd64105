// A scheduler on the app database killed at several points while it takes
// and runs jobs, submitted by one thread or by several at once (whose new
// rows then share commits): every job that Submit reported queued is in the
// database afterwards, and the database is whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "jobs/sched.h"
#include "store/sqlitestore/sqlitestore.h"
#include "testutil/child.h"

namespace lumbra::store::sqlitestore {
namespace {

namespace fs = std::filesystem;

// The child stops by itself after this many submissions if nobody kills it.
constexpr int kMaxSubmissions = 100'000;
const char* const kLanes[] = {"io", "thumb", "media", "net"};

using testutil::WriteAll;

// The child: a scheduler on the store in dir, and `threads` threads that
// submit jobs (every fifth submission a graph of two) and each write an id and
// a line break to fd once Submit or SubmitGraph returned it (a write that
// small goes into the pipe whole). The jobs run at once, so the outbox saves
// their starts and ends meanwhile. Never returns.
[[noreturn]] void SubmitUntilKilled(const std::string& dir, int fd, int threads) {
  auto ctx = core::Context::Background();
  auto db = Store::Open(ctx, dir);
  if (!db) ::_exit(2);
  jobs::Options opts;
  opts.Store = &(*db)->Jobs();
  opts.Logf = [](std::string_view) {};
  auto sched = jobs::New(opts);
  sched->Register("crash.noop", std::make_shared<jobs::ExecutorFunc>(
                                    [](const core::Context&, const jobs::Job&,
                                       const jobs::ProgressFunc&,
                                       const jobs::ChunkFunc&) -> core::Result<std::string> {
                                      return std::string();
                                    }));
  if (!sched->Start(ctx)) ::_exit(3);
  std::atomic<int> next = 0;
  auto submit = [&] {
    for (int i = next++; i < kMaxSubmissions; i = next++) {
      jobs::Spec spec;
      spec.Kind = "crash.noop";
      spec.Lane = kLanes[i % std::size(kLanes)];
      std::string lines;
      if (i % 5 == 4) {
        jobs::Spec second = spec;
        second.After = {"first"};
        auto ids = sched->SubmitGraph(ctx, {{"first", spec}, {"second", second}});
        if (!ids) ::_exit(4);
        lines = ids->at("first") + "\n" + ids->at("second") + "\n";
      } else {
        auto id = sched->Submit(ctx, spec);
        if (!id) ::_exit(4);
        lines = *id + "\n";
      }
      if (!WriteAll(fd, lines)) ::_exit(5);
    }
  };
  {
    std::vector<std::jthread> submitters;
    for (int t = 0; t < threads; ++t) submitters.emplace_back(submit);
  }
  ::_exit(0);
}

// Reads lines from fd; once `kill_after` ids were read, kills pid and reads
// the rest until the pipe ends. Returns every id read.
std::vector<std::string> ReadIDsKilling(int fd, pid_t pid, size_t kill_after) {
  std::vector<std::string> ids;
  std::string partial;
  bool killed = false;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') {
        partial += buf[i];
        continue;
      }
      ids.push_back(std::move(partial));
      partial.clear();
    }
    if (!killed && ids.size() >= kill_after) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
  }
  // A line cut short was never reported whole; it promises nothing.
  return ids;
}

TEST(JobsCrashTest, EveryJobReportedQueuedSurvivesAKill) {
  struct Case {
    int threads;
    size_t kill_after;
  };
  const Case kCases[] = {{1, 1},   {1, 7},   {1, 60},  {1, 400}, {1, 2000},
                         {8, 1},   {8, 60},  {8, 400}, {8, 2000}};
  auto ctx = core::Context::Background();
  const fs::path root = fs::temp_directory_path() / ("lumbra-jobs-crash-" + std::to_string(::getpid()));
  for (const auto& c : kCases) {
    const std::string name = std::to_string(c.threads) + "-" + std::to_string(c.kill_after);
    SCOPED_TRACE(std::to_string(c.threads) + " submitting threads killed after " +
                 std::to_string(c.kill_after) + " ids");
    const fs::path dir = root / name;
    fs::remove_all(dir);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      SubmitUntilKilled(dir.string(), fds[1], c.threads);
    }
    ::close(fds[1]);
    std::vector<std::string> reported = ReadIDsKilling(fds[0], pid, c.kill_after);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended by itself with status " << status;
    ASSERT_GE(reported.size(), c.kill_after);

    const std::string path = (dir / "kov.db").string();
    auto version = CheckFile(ctx, path);
    ASSERT_TRUE(version.has_value()) << version.error().Message();
    auto db = Store::Open(ctx, dir.string());
    ASSERT_TRUE(db.has_value()) << db.error().Message();
    jobs::Filter all;
    all.States = jobs::AllStates();
    auto stored = (*db)->Jobs().LoadJobs(ctx, all);
    ASSERT_TRUE(stored.has_value()) << stored.error().Message();
    std::set<std::string> ids;
    for (const auto& job : *stored) ids.insert(job.ID);
    size_t missing = 0;
    for (const auto& id : reported) {
      if (!ids.contains(id)) {
        if (++missing <= 5) ADD_FAILURE() << "reported queued but not stored: " << id;
      }
    }
    EXPECT_EQ(missing, 0u) << "of " << reported.size() << " reported";
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace lumbra::store::sqlitestore
