#include "childproc/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "childproc/run.h"

namespace lumbra::childproc {
namespace {

std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

TEST(MergeEnvTest, LaterEntryWinsInItsPlace) {
  auto env = MergeEnv({{"A=1", "B=2", "junk"}, {"C=3", "A=4"}, {"B=5"}});
  EXPECT_EQ(env, (std::vector<std::string>{"A=4", "B=5", "C=3"}));
}

TEST(ProcessTest, SeesOnlyItsEnvironmentAndThreeDescriptors) {
  // A descriptor of the parent without close-on-exec must not reach the child.
  int leaked = ::dup(0);
  ASSERT_GE(leaked, 3);
  auto p = Process::Start({"/bin/sh", {"-c", "env; ls /proc/self/fd | wc -l; cat >&2"}, "/",
                           {"ONE=1", "TWO=2"}});
  ::close(leaked);
  ASSERT_TRUE(p.has_value()) << p.error().Message();
  ASSERT_EQ(::write((*p)->stdin_fd(), "hi", 2), 2);
  (*p)->CloseStdin();
  std::string out = ReadAll((*p)->stdout_fd());
  std::string err = ReadAll((*p)->stderr_fd());
  EXPECT_TRUE((*p)->Wait().has_value());
  EXPECT_NE(out.find("ONE=1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TWO=2\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("HOME="), std::string::npos) << out;
  // 0, 1, 2 and the descriptor ls opens to list the folder.
  EXPECT_NE(out.find("\n4\n"), std::string::npos) << out;
  EXPECT_EQ(err, "hi");
}

TEST(ProcessTest, KillThroughPidfdAndExitTexts) {
  auto p = Process::Start({"/bin/sleep", {"100"}, "", {}});
  ASSERT_TRUE(p.has_value());
  (*p)->Signal(SIGKILL);
  auto r = (*p)->Wait();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "signal: KILL");
  (*p)->Signal(SIGKILL);  // after the reaping: nothing happens
  EXPECT_EQ((*p)->Wait().error().Message(), "signal: KILL");

  auto q = Process::Start({"/bin/sh", {"-c", "exit 3"}, "", {}});
  ASSERT_TRUE(q.has_value());
  auto e = (*q)->Wait();
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().Message(), "exit status 3");
  EXPECT_EQ(e.error().As<ExitError>()->code, 3);

  auto missing = Process::Start({"/no/such/program", {}, "", {}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message().rfind("starting /no/such/program: ", 0), 0u);
}

}  // namespace
}  // namespace lumbra::childproc
