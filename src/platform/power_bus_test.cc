// PowerState's question to power-profiles-daemon, asked of a stand-in daemon
// on a private bus that plays the system bus.
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/power.h"
#include "testutil/testutil.h"

extern char** environ;

namespace lumbra::platform::internal {
namespace {

// A dbus-daemon of its own on a socket in dir; Address() is empty when it
// did not start.
class PrivateBus {
 public:
  explicit PrivateBus(const std::string& dir) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::string address = "--address=unix:path=" + dir + "/bus";
    char* argv[] = {const_cast<char*>("dbus-daemon"),
                    const_cast<char*>("--session"), address.data(),
                    const_cast<char*>("--nofork"),
                    const_cast<char*>("--print-address=3"), nullptr};
    if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The daemon prints its address once it listens; wait for it, bounded.
    std::string out;
    while (pid_ > 0 && out.find('\n') == std::string::npos) {
      pollfd p{fds[0], POLLIN, 0};
      char buf[256];
      if (::poll(&p, 1, 10000) <= 0) break;
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (const size_t end = out.find('\n'); end != std::string::npos) {
      address_ = out.substr(0, end);
    }
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// A stand-in power-profiles-daemon: owns `name` and answers the property
// ActiveProfile of `iface` at `object` with `profile`, from a thread of its own.
class FakeProfiles {
 public:
  FakeProfiles(const std::string& address, const std::string& name,
               const std::string& object, const std::string& iface,
               std::string profile)
      : profile_(std::move(profile)), context_(g_main_context_new()) {
    loop_ = g_main_loop_new(context_, false);
    conn_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (conn_ == nullptr) return;
    const std::string xml = "<node><interface name='" + iface +
                            "'><property name='ActiveProfile' type='s' "
                            "access='read'/></interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
    static const GDBusInterfaceVTable vtable = {nullptr, &GetProperty, nullptr, {}};
    g_main_context_push_thread_default(context_);
    g_dbus_connection_register_object(conn_, object.c_str(), info->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
    g_dbus_node_info_unref(info);
    GVariant* reply = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    serving_ = std::jthread([this] { g_main_loop_run(loop_); });
  }
  ~FakeProfiles() {
    if (serving_.joinable()) {
      g_main_loop_quit(loop_);
      serving_.join();
    }
    if (conn_ != nullptr) {
      g_dbus_connection_close_sync(conn_, nullptr, nullptr);
      g_object_unref(conn_);
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

 private:
  static GVariant* GetProperty(GDBusConnection*, const gchar*, const gchar*,
                               const gchar*, const gchar* property, GError**,
                               gpointer self) {
    if (std::string(property) != "ActiveProfile") return nullptr;
    return g_variant_new_string(static_cast<FakeProfiles*>(self)->profile_.c_str());
  }

  std::string profile_;
  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* conn_ = nullptr;
  std::jthread serving_;
};

TEST(ActiveProfileTest, AsksTheDaemonUnderEitherName) {
  struct Case {
    const char* name;
    const char* object;
    const char* iface;
    const char* profile;
  } cases[] = {
      {"org.freedesktop.UPower.PowerProfiles",
       "/org/freedesktop/UPower/PowerProfiles",
       "org.freedesktop.UPower.PowerProfiles", "power-saver"},
      {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles",
       "net.hadess.PowerProfiles", "balanced"},
  };
  // One private bus plays the system bus for every case.
  testutil::TempDir dir;
  PrivateBus bus(dir.Path());
  if (bus.Address().empty()) GTEST_SKIP() << "dbus-daemon did not start";
  testutil::ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", bus.Address());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProfiles daemon(bus.Address(), c.name, c.object, c.iface, c.profile);
    EXPECT_EQ(ActiveProfile(), std::optional<std::string>(c.profile));
  }
  // With the daemon gone, there is no profile.
  EXPECT_EQ(ActiveProfile(), std::nullopt);
}

}  // namespace
}  // namespace lumbra::platform::internal
