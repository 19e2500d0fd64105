#include "childproc/run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "testutil/testutil.h"

namespace lumbra::childproc {
namespace {

Command Sh(const std::string& script) {
  Command cmd;
  cmd.path = "/bin/sh";
  cmd.args = {"-c", script};
  cmd.stdout_limit = 1 << 20;
  return cmd;
}

// True while a process with that id exists and is not a zombie.
bool Alive(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() &&
         line[paren + 2] != 'Z';
}

TEST(RunTest, PassesArgumentsAsTheyAreWithoutAShell) {
  Command cmd;
  cmd.path = "/usr/bin/printf";
  cmd.args = {"[%s]\n", "a b", "$HOME", "x;echo no", "'q'", "", "-x"};
  cmd.stdout_limit = 4096;
  Output out;
  ASSERT_TRUE(
      childproc::Run(core::Context::Background(), cmd, &out).has_value());
  EXPECT_EQ(out.stdout_data, "[a b]\n[$HOME]\n[x;echo no]\n['q']\n[]\n[-x]\n");
}

TEST(RunTest, WorkingFolderAndEnvironment) {
  testutil::TempDir dir;
  Command cmd = Sh("pwd; echo \"$LUMBRA_CHILD_TEST\"");
  cmd.dir = dir.Path();
  cmd.env = {"LUMBRA_CHILD_TEST=set for the child"};
  Output out;
  ASSERT_TRUE(
      childproc::Run(core::Context::Background(), cmd, &out).has_value());
  EXPECT_EQ(out.stdout_data, dir.Path() + "\nset for the child\n");
}

TEST(RunTest, FailedExitsCarryTheirStatus) {
  struct Case {
    std::string script;
    std::string text;
    int code;
    int signal;
  };
  const Case kCases[] = {
      {"exit 3", "exit status 3", 3, 0},
      {"kill -TERM $$", "signal: TERM", -1, SIGTERM},
  };
  for (const auto& c : kCases) {
    auto r = childproc::Run(core::Context::Background(), Sh(c.script), nullptr);
    ASSERT_FALSE(r.has_value()) << c.script;
    EXPECT_EQ(r.error().Message(), c.text);
    const ExitError* details = r.error().As<ExitError>();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->code, c.code);
    EXPECT_EQ(details->signal, c.signal);
  }
}

TEST(RunTest, AProgramThatCannotStartFailsToStart) {
  Command cmd;
  cmd.path = "/nonexistent/program";
  auto r = childproc::Run(core::Context::Background(), cmd, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "start /nonexistent/program: No such file or directory");
  EXPECT_EQ(r.error().As<ExitError>(), nullptr);
}

TEST(RunTest, KeepsOnlyTheEndOfStandardError) {
  // 1 MiB of "x" lines, then a last line, on standard error.
  Output out;
  auto r = childproc::Run(core::Context::Background(),
                          Sh("head -c 1048576 /dev/zero | tr '\\0' x >&2; echo "
                             ">&2; echo the end >&2; exit 1"),
                          &out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(out.stderr_tail.size(), kDefaultStderrTail);
  EXPECT_TRUE(out.stderr_tail.ends_with("xxx\nthe end\n"));
}

TEST(RunTest, OutputPastTheCapFailsTheRun) {
  Command cmd = Sh("head -c 3000000 /dev/zero; echo done >&2");
  cmd.stdout_limit = 1 << 20;
  Output out;
  auto r = childproc::Run(core::Context::Background(), cmd, &out);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(core::Is(r.error(), ErrOutputTooLarge)) << r.error().Message();
  EXPECT_LE(out.stdout_data.size(), cmd.stdout_limit);

  // Exactly at the cap is fine.
  cmd = Sh("head -c 1000 /dev/zero");
  cmd.stdout_limit = 1000;
  ASSERT_TRUE(
      childproc::Run(core::Context::Background(), cmd, &out).has_value());
  EXPECT_EQ(out.stdout_data.size(), 1000u);
}

TEST(RunTest, StreamedOutputAndItsErrorEndTheRun) {
  Command cmd = Sh("echo one; echo two; echo warning >&2; echo three");
  std::string seen;
  cmd.on_stdout = [&](std::string_view chunk) -> core::Result<void> {
    seen.append(chunk);
    return {};
  };
  std::string errors;
  cmd.on_stderr = [&](std::string_view chunk) { errors.append(chunk); };
  Output out;
  ASSERT_TRUE(
      childproc::Run(core::Context::Background(), cmd, &out).has_value());
  EXPECT_EQ(seen, "one\ntwo\nthree\n");
  EXPECT_EQ(errors, "warning\n");
  EXPECT_EQ(out.stderr_tail, "warning\n");
  EXPECT_EQ(out.stdout_data, "");

  // A reader that refuses more kills the child and returns its error.
  cmd = Sh("echo first; exec sleep 60");
  cmd.on_stdout = [](std::string_view) -> core::Result<void> {
    return core::Fail("enough");
  };
  auto r = childproc::Run(core::Context::Background(), cmd, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "enough");
}

TEST(RunTest, CancellingKillsTheChildAndWhatItStarted) {
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  // The shell starts a sleep in the background and reports its id.
  Command cmd = Sh("sleep 60 & echo $!; wait");
  std::string pid;
  cmd.on_stdout =
      [&, cancel = cancel](std::string_view chunk) -> core::Result<void> {
    pid.append(chunk);
    if (pid.ends_with("\n")) cancel();
    return {};
  };
  auto start = std::chrono::steady_clock::now();
  auto r = childproc::Run(ctx, cmd, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(core::Is(r.error(), core::ErrCancelled)) << r.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  pid.pop_back();
  ASSERT_FALSE(pid.empty());
  // The group was sent SIGKILL before Run returned, but the orphaned sleep
  // is reaped by init on its own time: give it a bounded moment to go.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Alive(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(Alive(pid)) << "sleep " << pid << " outlived the run";
}

TEST(RunTest, AnEndedContextStartsNothing) {
  testutil::TempDir dir;
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  cancel();
  auto r = childproc::Run(ctx, Sh("touch " + dir.Join("ran")), nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(core::Is(r.error(), core::ErrCancelled));
  EXPECT_FALSE(std::filesystem::exists(dir.Join("ran")));
}

TEST(RunTest, ASilentChildIsStopped) {
  Command cmd = Sh("echo started; exec sleep 60");
  cmd.silence = std::chrono::milliseconds(200);
  Output out;
  auto r = childproc::Run(core::Context::Background(), cmd, &out);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(core::Is(r.error(), ErrSilent));
  EXPECT_EQ(out.stdout_data, "started\n");
}

TEST(LookPathTest, SearchesThePathInOrder) {
  testutil::TempDir dir;
  std::filesystem::create_directories(dir.Join("a"));
  std::filesystem::create_directories(dir.Join("b"));
  std::filesystem::create_directories(
      dir.Join("c/tool"));  // a folder is no program
  testutil::WriteFile(dir.Join("a/tool"), "not executable");
  testutil::WriteFile(dir.Join("b/tool"), "#!/bin/sh\n");
  std::filesystem::permissions(dir.Join("b/tool"),
                               std::filesystem::perms::owner_all);
  testutil::ScopedEnv path(
      "PATH", dir.Join("c") + ":" + dir.Join("a") + ":" + dir.Join("b"));
  auto found = LookPath("tool");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, dir.Join("b/tool"));
  EXPECT_TRUE(core::Is(LookPath("missing").error(), core::ErrNotFound));
  EXPECT_EQ(LookPath(dir.Join("b/tool")).value_or(""), dir.Join("b/tool"));
  EXPECT_FALSE(LookPath(dir.Join("a/tool")).has_value());
}

}  // namespace
}  // namespace lumbra::childproc
