#include "platform/power.h"

#include <gio/gio.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace lumbra::platform {
namespace internal {
namespace {

namespace fs = std::filesystem;

// How long the daemon may take to answer.
constexpr int kAskTimeoutMs = 500;

std::optional<std::string> AskProfile(GDBusConnection* bus, const char* name,
                                      const char* object, const char* iface) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, name, object, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", iface, "ActiveProfile"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    if (error != nullptr) g_error_free(error);
    return std::nullopt;
  }
  std::optional<std::string> profile;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    profile = g_variant_get_string(value, nullptr);
  }
  if (value != nullptr) g_variant_unref(value);
  g_variant_unref(reply);
  return profile;
}

// A whole number read from a sysfs file.
std::optional<long long> ReadNumber(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  long long v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr == text.data()) return std::nullopt;
  return v;
}

std::string ReadWord(const fs::path& file) {
  std::ifstream in(file);
  std::string word;
  in >> word;
  return word;
}

int ZoneState(const fs::path& zone) {
  const std::optional<long long> temp = ReadNumber(zone / "temp");
  if (!temp) return kThermalNominal;
  int state = kThermalNominal;
  for (int i = 0;; ++i) {
    const std::string trip = "trip_point_" + std::to_string(i);
    const std::string type = ReadWord(zone / (trip + "_type"));
    if (type.empty()) break;
    const std::optional<long long> at = ReadNumber(zone / (trip + "_temp"));
    if (!at || *at <= 0 || *temp < *at) continue;
    if (type == "critical") state = std::max(state, kThermalCritical);
    if (type == "hot") state = std::max(state, kThermalSerious);
    if (type == "passive") state = std::max(state, kThermalFair);
  }
  return state;
}

}  // namespace

std::optional<std::string> ActiveProfile() {
  // A connection of our own rather than GLib's shared one, which ends the
  // process when the bus goes away.
  GError* error = nullptr;
  gchar* address =
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  GDBusConnection* bus =
      address == nullptr
          ? nullptr
          : g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(
                    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
  g_free(address);
  if (bus == nullptr) {
    if (error != nullptr) g_error_free(error);
    return std::nullopt;
  }
  // The daemon's name since version 0.20, then its older one.
  std::optional<std::string> profile =
      AskProfile(bus, "org.freedesktop.UPower.PowerProfiles",
                 "/org/freedesktop/UPower/PowerProfiles",
                 "org.freedesktop.UPower.PowerProfiles");
  if (!profile) {
    profile = AskProfile(bus, "net.hadess.PowerProfiles",
                         "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles");
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return profile;
}

int ThermalState(const std::string& root) {
  int state = kThermalNominal;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->path().filename().string().starts_with("thermal_zone")) continue;
    state = std::max(state, ZoneState(it->path()));
  }
  return state;
}

std::pair<bool, int> PowerStateOf(const PowerReadings& readings) {
  const std::optional<std::string> profile =
      readings.active_profile ? readings.active_profile() : std::nullopt;
  return {profile == "power-saver", ThermalState(readings.thermal_root)};
}

}  // namespace internal

std::pair<bool, int> PowerState() {
  return internal::PowerStateOf(internal::PowerReadings{});
}

}  // namespace lumbra::platform
