#include "platform/power.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace lumbra::platform::internal {
namespace {

// One thermal zone: its temperature and trip points (type, temperature),
// all in millidegrees.
struct Zone {
  std::string temp;
  std::vector<std::pair<std::string, std::string>> trips;
};

std::string ThermalTree(const testutil::TempDir& dir, const std::string& name,
                        const std::vector<Zone>& zones) {
  const std::string root = dir.Join(name);
  for (size_t z = 0; z < zones.size(); ++z) {
    const std::string zone = root + "/thermal_zone" + std::to_string(z);
    if (!zones[z].temp.empty()) testutil::WriteFile(zone + "/temp", zones[z].temp + "\n");
    for (size_t t = 0; t < zones[z].trips.size(); ++t) {
      const std::string trip = zone + "/trip_point_" + std::to_string(t);
      testutil::WriteFile(trip + "_type", zones[z].trips[t].first + "\n");
      testutil::WriteFile(trip + "_temp", zones[z].trips[t].second + "\n");
    }
  }
  // Cooling devices sit beside the zones and are not zones.
  testutil::WriteFile(root + "/cooling_device0/cur_state", "3\n");
  return root;
}

TEST(ThermalStateTest, TheHottestZoneAgainstItsTripPoints) {
  const std::vector<std::pair<std::string, std::string>> trips = {
      {"active", "40000"}, {"passive", "80000"}, {"hot", "95000"},
      {"critical", "105000"}};
  struct Case {
    const char* name;
    std::vector<Zone> zones;
    int want;
  } cases[] = {
      {"cool, past an active trip only", {{"45000", trips}}, kThermalNominal},
      {"at the passive trip", {{"80000", trips}}, kThermalFair},
      {"past the hot trip", {{"99000", trips}}, kThermalSerious},
      {"past the critical trip", {{"110000", trips}}, kThermalCritical},
      {"the hottest of several zones",
       {{"30000", trips}, {"96000", trips}, {"81000", trips}},
       kThermalSerious},
      {"a zone without trip points", {{"120000", {}}}, kThermalNominal},
      {"unreadable readings",
       {{"", trips}, {"warm", trips}, {"99000", {{"hot", "n/a"}, {"hot", "0"}}}},
       kThermalNominal},
      {"no zones", {}, kThermalNominal},
  };
  testutil::TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ThermalState(ThermalTree(dir, std::to_string(n++), c.zones)), c.want);
  }
  EXPECT_EQ(ThermalState(dir.Join("missing")), kThermalNominal);
}

TEST(PowerStateTest, LowPowerIsThePowerSaverProfile) {
  testutil::TempDir dir;
  const std::string hot =
      ThermalTree(dir, "hot", {{"99000", {{"hot", "95000"}}}});
  struct Case {
    std::optional<std::string> profile;
    bool want_low;
  } cases[] = {
      {"power-saver", true},
      {"balanced", false},
      {"performance", false},
      {std::nullopt, false},  // no daemon
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.value_or("(none)"));
    PowerReadings readings{.active_profile = [&] { return c.profile; },
                           .thermal_root = hot};
    EXPECT_EQ(PowerStateOf(readings), std::make_pair(c.want_low, kThermalSerious));
  }
}

TEST(PowerStateTest, NoSystemBusMeansNoProfile) {
  testutil::TempDir dir;
  testutil::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS",
                          "unix:path=" + dir.Join("no-bus-here"));
  EXPECT_EQ(ActiveProfile(), std::nullopt);
  EXPECT_FALSE(PowerState().first);
}

}  // namespace
}  // namespace lumbra::platform::internal
