#include "vivarorer/credentials/secret_probe.h"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>

namespace vivarorer::credentials::internal {
namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";

// Cancels a GCancellable when a time has passed, unless it is destroyed
// first; the watcher thread is joined on destruction.
class CancelAfter {
 public:
  CancelAfter(std::chrono::milliseconds timeout)
      : cancellable_(g_cancellable_new()),
        watcher_([this, timeout](std::stop_token stop) {
          std::unique_lock lock(mu_);
          cv_.wait_for(lock, stop, timeout, [] { return false; });
          if (!stop.stop_requested()) g_cancellable_cancel(cancellable_);
        }) {}

  ~CancelAfter() {
    watcher_.request_stop();
    watcher_.join();
    g_object_unref(cancellable_);
  }

  GCancellable* Get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::jthread watcher_;  // last: starts after the members it uses
};

std::string Reason(std::string_view what, GError* error) {
  std::string text(what);
  if (error != nullptr) {
    text += ": ";
    text += error->message;
    g_error_free(error);
  }
  return text;
}

// The reply of a call to the bus itself, or nullptr with error set.
GVariant* CallBus(GDBusConnection* bus, const char* method, GVariant* args,
                  const GVariantType* reply, int timeout_ms,
                  GCancellable* cancellable, GError** error) {
  return g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus", method, args, reply, G_DBUS_CALL_FLAGS_NONE,
      timeout_ms, cancellable, error);
}

std::optional<std::string> AskBus(GDBusConnection* bus, int timeout_ms,
                                  GCancellable* cancellable) {
  GError* error = nullptr;
  GVariant* owned =
      CallBus(bus, "NameHasOwner", g_variant_new("(s)", kSecretsName),
              G_VARIANT_TYPE("(b)"), timeout_ms, cancellable, &error);
  if (owned == nullptr) return Reason("the session bus does not answer", error);
  gboolean has_owner = FALSE;
  g_variant_get(owned, "(b)", &has_owner);
  g_variant_unref(owned);
  if (has_owner) return std::nullopt;

  GVariant* names =
      CallBus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"),
              timeout_ms, cancellable, &error);
  if (names == nullptr) return Reason("the session bus does not answer", error);
  bool activatable = false;
  GVariantIter* iter = nullptr;
  g_variant_get(names, "(as)", &iter);
  const gchar* name = nullptr;
  while (g_variant_iter_loop(iter, "&s", &name)) {
    if (std::string_view(name) == kSecretsName) activatable = true;
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);
  if (activatable) return std::nullopt;
  return std::string("no Secret Service on the session bus");
}

}  // namespace

std::optional<std::string> SecretServiceMissing(
    std::chrono::milliseconds timeout) {
  CancelAfter cancel(timeout);
  GError* error = nullptr;
  gchar* address =
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancel.Get(), &error);
  if (address == nullptr) return Reason("no D-Bus session", error);
  // A connection of our own, so that a failed probe leaves nothing behind
  // in the process's shared session connection.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(
          G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel.Get(), &error);
  g_free(address);
  if (bus == nullptr) return Reason("no D-Bus session", error);
  auto missing = AskBus(bus, static_cast<int>(timeout.count()), cancel.Get());
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return missing;
}

bool IsUnreachable(const GError* error) {
  if (error == nullptr) return false;
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      // The service runs but has no collection to keep items in and cannot
      // make one: a keyring daemon without a prompter on a headless host
      // answers UnknownMethod "Object does not exist at path ...".
      case G_DBUS_ERROR_UNKNOWN_OBJECT:
      case G_DBUS_ERROR_UNKNOWN_METHOD:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return true;
      default:
        return false;
    }
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_CLOSED:
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED:
      case G_IO_ERROR_CONNECTION_REFUSED:
        return true;
      default:
        return false;
    }
  }
  return false;
}

}  // namespace vivarorer::credentials::internal
