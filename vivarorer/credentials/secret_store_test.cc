#include "vivarorer/credentials/secret_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "vivarorer/credentials/keychain.h"

extern char** environ;

namespace vivarorer::credentials {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (fs::temp_directory_path() / "credentials-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The warnings written to the general log while the object lives.
class LogCapture {
 public:
  LogCapture() {
    lumbra::core::SetLogSink([this](const lumbra::core::LogEntry& e) {
      std::lock_guard lock(mu_);
      if (e.Level == lumbra::core::kWarning) warnings_.push_back(e.Message);
    });
  }
  ~LogCapture() { lumbra::core::SetLogSink(nullptr); }
  std::vector<std::string> Warnings() {
    std::lock_guard lock(mu_);
    return warnings_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> warnings_;
};

// A private session bus on which nothing offers a Secret Service: the case
// of a desktop session without a keyring daemon.
class EmptyBus {
 public:
  explicit EmptyBus(const fs::path& dir) {
    const fs::path config = dir / "bus.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
           "Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n"
           "  <listen>unix:path="
        << (dir / "bus").string()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
           "  </policy>\n</busconfig>\n";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::string config_arg = "--config-file=" + config.string();
    std::vector<char*> argv = {const_cast<char*>(kDaemon), config_arg.data(),
                               const_cast<char*>("--nofork"),
                               const_cast<char*>("--print-address=3"), nullptr};
    if (posix_spawn(&pid_, kDaemon, &actions, nullptr, argv.data(), environ) !=
        0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The daemon prints its address once it listens; wait for it, bounded.
    std::string out;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && out.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fds[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
        break;
      char buf[256];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (const size_t end = out.find('\n'); end != std::string::npos) {
      address_ = out.substr(0, end);
    }
  }
  ~EmptyBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  static bool Available() { return access(kDaemon, X_OK) == 0; }
  const std::string& Address() const { return address_; }

 private:
  static constexpr const char* kDaemon = "/usr/bin/dbus-daemon";
  pid_t pid_ = -1;
  std::string address_;
};

// The session buses a store may meet where no Secret Service runs.
enum class Bus { kNone, kWithoutKeyring };

class SecretStoreFallbackTest : public ::testing::TestWithParam<Bus> {
 protected:
  // The bus address the case runs with; never the developer's own session.
  std::optional<std::string> BusAddress() {
    if (GetParam() == Bus::kNone) {
      return "unix:path=" + (dir_.Path() / "no-bus-here").string();
    }
    if (!EmptyBus::Available()) return std::nullopt;
    bus_.emplace(dir_.Path());
    if (bus_->Address().empty()) return std::nullopt;
    return bus_->Address();
  }

  TempDir dir_;
  std::optional<EmptyBus> bus_;
};

TEST_P(SecretStoreFallbackTest, KeepsSecretsInMemoryWithOneWarning) {
  auto address = BusAddress();
  if (!address) GTEST_SKIP() << "dbus-daemon is not available";
  ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS", *address);
  LogCapture log;

  SecretStore store(std::chrono::seconds(2));
  auto missing = store.Lookup("Lumbra", "api");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(lumbra::core::Is(missing.error(), ErrNoSuchItem));
  EXPECT_TRUE(store.InMemory());

  const std::string secret("tok\x00\xff", 5);
  ASSERT_TRUE(
      store.Store("Lumbra", "api", "Local API token", secret).has_value());
  ASSERT_TRUE(store.Store("Lumbra", "hf", "Hub token", "other").has_value());
  auto got = store.Lookup("Lumbra", "api");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, secret);
  // The account is part of the key: "hf" did not replace "api".
  EXPECT_EQ(*store.Lookup("Lumbra", "hf"), "other");
  EXPECT_FALSE(store.Lookup("Other", "api").has_value());

  ASSERT_TRUE(store.Clear("Lumbra", "api").has_value());
  auto cleared = store.Clear("Lumbra", "api");
  ASSERT_FALSE(cleared.has_value());
  EXPECT_TRUE(lumbra::core::Is(cleared.error(), ErrNoSuchItem));

  const auto warnings = log.Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Secret Service cannot be reached"),
            std::string::npos)
      << warnings[0];
  EXPECT_NE(warnings[0].find("in memory"), std::string::npos) << warnings[0];
  const char* reason = GetParam() == Bus::kNone
                           ? "(no D-Bus session: "
                           : "(no Secret Service on the session bus)";
  EXPECT_NE(warnings[0].find(reason), std::string::npos) << warnings[0];
}

INSTANTIATE_TEST_SUITE_P(Buses, SecretStoreFallbackTest,
                         ::testing::Values(Bus::kNone, Bus::kWithoutKeyring),
                         [](const auto& info) {
                           return info.param == Bus::kNone ? "NoSession"
                                                           : "NoKeyringDaemon";
                         });

TEST(SecretStoreTest, KeychainWithoutRunnerWritesNoFile) {
  TempDir dir;
  const fs::path home = dir.Path() / "home";
  fs::create_directory(home);
  ScopedEnv home_env("HOME", home.string());
  ScopedEnv xdg_env("XDG_DATA_HOME", (home / "data").string());
  ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS",
                    "unix:path=" + (dir.Path() / "no-bus-here").string());
  LogCapture log;

  Keychain kc{"Lumbra", "", nullptr};
  ASSERT_TRUE(kc.Set("api", "Local API token", "s3cret").has_value());
  auto got = kc.Get("api");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, "s3cret");
  ASSERT_TRUE(kc.Delete("api").has_value());
  EXPECT_TRUE(lumbra::core::Is(kc.Get("api").error(), ErrNoSuchItem));
  // Deleting a missing item counts as success.
  EXPECT_TRUE(kc.Delete("api").has_value());

  EXPECT_EQ(log.Warnings().size(), 1u);
  EXPECT_TRUE(fs::is_empty(home));
}

TEST(SecretStoreTest, RefusesTextTheServiceCannotHold) {
  TempDir dir;
  ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS",
                    "unix:path=" + (dir.Path() / "no-bus-here").string());
  LogCapture log;
  SecretStore store(std::chrono::seconds(2));
  auto got = store.Store("Lumbra", "bad\xff", "label", "secret");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(),
            "credentials: service, account or label is not valid UTF-8");
}

}  // namespace
}  // namespace vivarorer::credentials
