// The program started as a process in a world of temporary user folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/test_util.h"

namespace lumbra::app {
namespace {

namespace fs = std::filesystem;
using apptest::Count;
using apptest::ExitCode;
using apptest::kReady;
using apptest::LineWith;
using apptest::Process;
using apptest::World;
using testutil::ReadFile;

constexpr const char* kProgram = LUMBRA_PROGRAM;
constexpr std::string_view kCrashWarning =
    "warning: Lumbra quit unexpectedly in the session before";

class StartTest : public ::testing::Test {
 protected:
  std::unique_ptr<Process> Start(const std::vector<std::string>& args = {},
                                 const std::vector<std::string>& env = {},
                                 bool with_runtime = true) {
    return std::make_unique<Process>(
        kProgram, args, world_.Env(env, with_runtime), world_.Work());
  }

  // Starts the application and waits until its main loop runs.
  std::unique_ptr<Process> StartReady(
      const std::vector<std::string>& env = {}) {
    auto p = Start({}, env);
    EXPECT_TRUE(p->WaitFor(kReady)) << p->Output();
    return p;
  }

  // Ends a running application with SIGTERM; its exit code.
  static int Term(Process& p) {
    p.Signal(SIGTERM);
    return ExitCode(p.Wait());
  }

  std::string LogFile() const {
    return ReadFile(world_.Logs() + "/lumbra.log");
  }

  World world_;
};

TEST_F(StartTest, TheFirstStartRunsAndASecondGivesWay) {
  struct Case {
    const char* what;
    bool with_runtime;
    std::string lock;
  };
  const Case kCases[] = {
      {"runtime folder", true, "run/lumbra/instance.lock"},
      {"no runtime folder", false, "data/lumbra/instance.lock"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    World world;
    auto env = world.Env({}, c.with_runtime);
    Process first(kProgram, {}, env, world.Work());
    ASSERT_TRUE(first.WaitFor(kReady)) << first.Output();
    EXPECT_TRUE(fs::exists(world.Path(c.lock)));
    const std::string crash_log = ReadFile(world.Logs() + "/crash.log");
    EXPECT_EQ(Count(crash_log, "=== Lumbra "), 1) << crash_log;

    Process second(kProgram, {"photos/a.png"}, env, world.Work());
    EXPECT_EQ(ExitCode(second.Wait()), 0) << second.Output();
    EXPECT_EQ(second.Output().find(kReady), std::string::npos)
        << second.Output();
    EXPECT_TRUE(first.Running());
    // The second start made no crash log session of its own.
    EXPECT_EQ(ReadFile(world.Logs() + "/crash.log"), crash_log);

    const std::string ready = LineWith(first.Output(), kReady);
    EXPECT_EQ(Term(first), 0) << first.Output();
    const std::string log = ReadFile(world.Logs() + "/lumbra.log");
    EXPECT_EQ(Count(log, ready + "\n"), 1) << log;
    EXPECT_NE(log.find("quit: SIGTERM"), std::string::npos) << log;
  }
}

TEST_F(StartTest, TheNameAndFirstWordChooseTheCommandLineOrMCP) {
  const std::string link = world_.Path("lumbra");
  fs::create_symlink(kProgram, link);
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string want;
  };
  const std::string cli =
      "lumbra: the command line is not available in this build";
  const std::string mcp =
      "lumbra: the MCP bridge is not available in this build";
  const Case kCases[] = {
      {link, {}, cli},
      {link, {"mcp", "x"}, cli},
      {link, {"mcp"}, mcp},
      {kProgram, {"mcp"}, mcp},
      {kProgram, {"search", "cats"}, cli},
      {kProgram, {"--version"}, cli},
  };
  for (const auto& c : kCases) {
    Process p(c.program, c.args, world_.Env(), world_.Work());
    std::string what = c.program;
    for (const auto& a : c.args) what += " " + a;
    EXPECT_EQ(ExitCode(p.Wait()), 1) << what;
    EXPECT_NE(p.Output().find(c.want), std::string::npos)
        << what << ": " << p.Output();
  }
  // The command line takes neither the lock nor the crash log.
  EXPECT_FALSE(fs::exists(world_.Logs()));
  EXPECT_FALSE(fs::exists(world_.Runtime() + "/lumbra"));
}

TEST_F(StartTest, AMissingDataFolderEndsTheStartWithItsReason) {
  const std::string gone = world_.Path("drive/Lumbra");
  testutil::WriteFile(world_.UserData() + "/location.json",
                      "{\"dir\":\"" + gone + "\"}");
  auto p = Start();
  EXPECT_EQ(ExitCode(p->Wait()), 1) << p->Output();
  const std::string want =
      "the data folder " + gone +
      " (chosen in Settings → Advanced) is not available: ";
  EXPECT_NE(p->Output().find(want), std::string::npos) << p->Output();
  EXPECT_EQ(p->Output().find(kReady), std::string::npos);
  EXPECT_FALSE(fs::exists(world_.Logs() + "/lumbra.log"));
}

TEST_F(StartTest, TheCrashLogWarnsOnceAfterACrashAndNotAfterAQuit) {
  {
    auto crashed = StartReady();
    crashed->Signal(SIGSEGV);
    auto status = crashed->Wait();
    ASSERT_TRUE(status && WIFSIGNALED(*status)) << crashed->Output();
  }
  {
    auto after_crash = StartReady();
    EXPECT_EQ(Count(after_crash->Output(), kCrashWarning), 1)
        << after_crash->Output();
    EXPECT_EQ(Term(*after_crash), 0);
    EXPECT_EQ(Count(LogFile(), kCrashWarning), 1) << LogFile();
  }
  auto after_quit = StartReady();
  EXPECT_EQ(Count(after_quit->Output(), kCrashWarning), 0)
      << after_quit->Output();
  EXPECT_EQ(Term(*after_quit), 0);
  EXPECT_EQ(Count(LogFile(), kCrashWarning), 1) << LogFile();
}

TEST_F(StartTest, MallocLargeCacheIsNamedOnce) {
  auto p = StartReady({"MallocLargeCache=x"});
  EXPECT_EQ(Term(*p), 0);
  EXPECT_EQ(Count(p->Output(), "malloc: large cache x (Info.plist)"), 1)
      << p->Output();
}

// With a session bus, a second start hands its arguments and working folder
// to the first.
TEST_F(StartTest, UnderASessionBusASecondStartIsHandedToTheFirst) {
  const char* kRunSession = "/usr/bin/dbus-run-session";
  if (::access(kRunSession, X_OK) != 0) {
    GTEST_SKIP() << "dbus-run-session is not installed (package dbus-daemon; "
                    "scripts/install-deps installs it)";
  }
  // The shell names its pid (which the program keeps through exec) and the
  // bus's address before it becomes the program.
  Process first(
      kRunSession,
      {"--", "/bin/sh", "-c",
       "echo \"bus $$ $DBUS_SESSION_BUS_ADDRESS\"; exec \"$0\"", kProgram},
      world_.Env(), world_.Work());
  ASSERT_TRUE(first.WaitFor(kReady)) << first.Output();
  const std::string bus = LineWith(first.Output(), "bus ");
  const size_t space = bus.find(' ', 4);
  ASSERT_NE(space, std::string::npos) << bus;
  const pid_t pid = std::stoi(bus.substr(4, space - 4));
  const std::string address = bus.substr(space + 1);
  ASSERT_FALSE(address.empty()) << bus;

  const std::string cwd = world_.Path("home");
  Process second(kProgram, {"photos/a.png", "--foo"},
                 world_.Env({"DBUS_SESSION_BUS_ADDRESS=" + address}), cwd);
  EXPECT_EQ(ExitCode(second.Wait()), 0) << second.Output();
  EXPECT_EQ(second.Output().find(kReady), std::string::npos) << second.Output();
  const std::string handed =
      "second start: arguments [\"photos/a.png\" \"--foo\"], "
      "working folder " +
      cwd;
  EXPECT_TRUE(first.WaitFor(handed)) << first.Output();

  ::kill(pid, SIGTERM);
  EXPECT_EQ(ExitCode(first.Wait()), 0) << first.Output();
  EXPECT_EQ(Count(LogFile(), handed), 1) << LogFile();
}

}  // namespace
}  // namespace lumbra::app
