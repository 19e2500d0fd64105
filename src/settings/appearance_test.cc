#include "settings/appearance.h"

#include <gtest/gtest.h>

namespace lumbra::settings {
namespace {

TEST(AccentHexTest, Colours) {
  struct Case {
    const char* text;
    const char* want;
    bool ok;
  };
  const Case kCases[] = {
      {"#ABC", "#aabbcc", true},
      {" abc ", "#aabbcc", true},
      {"#00FF7f", "#00ff7f", true},
      {"##abc", "", false},
      {"#abcd", "", false},
      {"#ggg", "", false},
      {"", "", false},
      {"violet", "", false},
  };
  for (const auto& c : kCases) {
    auto [hex, ok] = AccentHex(c.text);
    EXPECT_EQ(hex, c.want) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
}

TEST(ScaleTest, SnapAndSteps) {
  struct Snap {
    double value;
    double want;
  };
  const Snap kSnaps[] = {
      {0, 0.8}, {1.05, 1.0}, {7, 1.5}, {-3, 0.8}, {1.2999, 1.25}, {1.3001, 1.35},
      {1.2, 1.25}, {1.1, 1.1},
  };
  for (const auto& c : kSnaps) {
    EXPECT_DOUBLE_EQ(internal::SnapScale(c.value), c.want) << c.value;
  }

  struct Step {
    double current;
    int steps;
    double want;
  };
  const Step kSteps[] = {
      {1.0, 1, 1.1}, {1.0, -1, 0.9}, {1.0, 10, 1.5}, {1.0, -10, 0.8},
      {0, 1, 1.1},   {-2, 0, 1.0},   {1.26, 0, 1.25}, {1.17, 1, 1.25},
      {1.5, 1, 1.5}, {0.8, -1, 0.8},
  };
  for (const auto& c : kSteps) {
    EXPECT_DOUBLE_EQ(ScaleStep(c.current, c.steps), c.want)
        << c.current << " " << c.steps;
  }
}

TEST(AppearanceTest, Normalisation) {
  struct Case {
    const char* name;
    Appearance in;
    Appearance want;
  };
  auto look = [](std::string theme, std::string accent, std::string custom,
                 double scale, double sidebar, std::vector<std::string> closed) {
    Appearance a;
    a.Theme = std::move(theme);
    a.Accent = std::move(accent);
    a.CustomAccent = std::move(custom);
    a.Scale = scale;
    a.SidebarWidth = sidebar;
    a.ClosedSections = std::move(closed);
    return a;
  };
  const Case kCases[] = {
      {"capital theme", look("Dark", "", "", 1, 0, {}), look("system", "", "", 1, 0, {})},
      {"known theme", look("light", "", "", 1, 0, {}), look("light", "", "", 1, 0, {})},
      {"teal", look("dark", " TEAL ", "", 1, 0, {}), look("dark", "", "", 1, 0, {})},
      {"named accent", look("dark", "Graphite", "", 1, 0, {}),
       look("dark", "graphite", "", 1, 0, {})},
      {"hex accent", look("dark", "#ABC", "", 1, 0, {}), look("dark", "#aabbcc", "", 1, 0, {})},
      {"no colour", look("dark", "violet", "nope", 1, 0, {}), look("dark", "", "", 1, 0, {})},
      {"custom", look("dark", "", " FFF ", 1, 0, {}), look("dark", "", "#ffffff", 1, 0, {})},
      {"scale", look("dark", "", "", 1.05, 0, {}), look("dark", "", "", 1.0, 0, {})},
      {"narrow sidebar", look("dark", "", "", 1, 100, {}), look("dark", "", "", 1, 170, {})},
      {"wide sidebar", look("dark", "", "", 1, 999, {}), look("dark", "", "", 1, 320, {})},
      {"negative sidebar", look("dark", "", "", 1, -5, {}), look("dark", "", "", 1, 170, {})},
      {"closed sections", look("dark", "", "", 1, 0, {" a", "", "b", "a ", "  ", "c"}),
       look("dark", "", "", 1, 0, {"a", "b", "c"})},
  };
  for (const auto& c : kCases) {
    Appearance got = c.in;
    internal::NormalizeAppearance(got);
    EXPECT_EQ(got, c.want) << c.name;
    Appearance again = got;
    internal::NormalizeAppearance(again);
    EXPECT_EQ(again, got) << c.name << ": not stable";
  }
}

}  // namespace
}  // namespace lumbra::settings
