// The machine's power state: the power saver profile and how hot it runs.
#ifndef LUMBRA_PLATFORM_POWER_H_
#define LUMBRA_PLATFORM_POWER_H_

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace lumbra::platform {

// Thermal states, as the machine's heat is reported.
inline constexpr int kThermalNominal = 0;
inline constexpr int kThermalFair = 1;      // a passive trip point reached
inline constexpr int kThermalSerious = 2;   // a hot trip point reached
inline constexpr int kThermalCritical = 3;  // a critical trip point reached

// Whether the low power mode is on (power-profiles-daemon's active profile
// is "power-saver", asked over the system D-Bus), and the thermal state (the
// highest of the kernel's thermal zones). Never fails: without a bus, the
// daemon or thermal zones it answers no and kThermalNominal.
std::pair<bool, int> PowerState();

namespace internal {

// power-profiles-daemon's active profile ("power-saver", "balanced",
// "performance"), or nothing when it cannot be asked.
std::optional<std::string> ActiveProfile();

// The thermal state of the zones under root ("/sys/class/thermal"): for each
// thermal_zone* folder, its temp against its trip points (all millidegrees);
// the highest state of any zone.
int ThermalState(const std::string& root);

// Where PowerState takes its readings from.
struct PowerReadings {
  std::function<std::optional<std::string>()> active_profile = ActiveProfile;
  std::string thermal_root = "/sys/class/thermal";
};

// PowerState over the given readings.
std::pair<bool, int> PowerStateOf(const PowerReadings& readings);

}  // namespace internal

}  // namespace lumbra::platform

#endif  // LUMBRA_PLATFORM_POWER_H_
