#include "app/instance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/test_util.h"

namespace lumbra::app {
namespace {

using apptest::LogCatcher;
using testutil::ScopedEnv;
using testutil::TempDir;

TEST(InstanceTest, TheLockIsInTheRuntimeFolderElseInTheHomeFolder) {
  struct Case {
    std::optional<std::string> runtime;
    std::string want;
  };
  const Case kCases[] = {
      {"/run/user/1000", "/run/user/1000/lumbra/instance.lock"},
      {"/run/user/1000/", "/run/user/1000/lumbra/instance.lock"},
      {std::nullopt, "/h/lumbra/instance.lock"},
      {"", "/h/lumbra/instance.lock"},
      {"run/user", "/h/lumbra/instance.lock"},  // relative: ignored
  };
  for (const auto& c : kCases) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(InstanceLockPath("/h/lumbra"), c.want)
        << c.runtime.value_or("unset");
  }
}

// Without a session bus the lock alone decides, also between two claims of
// one process; it is free again once its holder goes.
TEST(InstanceTest, WithoutASessionBusTheLockDecides) {
  TempDir dir;
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv display("DISPLAY", std::nullopt);
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path());
  char name[] = "Lumbra";
  char* argv[] = {name, nullptr};
  const std::string lock = dir.Join("lumbra/instance.lock");

  auto first = std::make_unique<Instance>();
  ASSERT_TRUE(first->Claim(1, argv, lock));
  EXPECT_TRUE(std::filesystem::exists(lock));
  {
    Instance second;
    EXPECT_FALSE(second.Claim(1, argv, lock));
  }
  first.reset();
  Instance third;
  EXPECT_TRUE(third.Claim(1, argv, lock));
}

TEST(InstanceTest, ALockThatCannotBeMadeIsLoggedAndTheStartGoesOn) {
  TempDir dir;
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv display("DISPLAY", std::nullopt);
  testutil::WriteFile(dir.Join("file"), "x");
  char name[] = "Lumbra";
  char* argv[] = {name, nullptr};
  LogCatcher log;
  Instance instance;
  EXPECT_TRUE(instance.Claim(1, argv, dir.Join("file/lumbra/instance.lock")));
  EXPECT_EQ(log.Starting("single instance: mkdir "), 1);
}

}  // namespace
}  // namespace lumbra::app
