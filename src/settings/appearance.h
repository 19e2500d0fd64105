// The sections "general" and "appearance" of the settings document: the
// interface language and the look of the application.
#ifndef LUMBRA_SETTINGS_APPEARANCE_H_
#define LUMBRA_SETTINGS_APPEARANCE_H_

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumbra::settings {

struct General {
  // "language", always written: the interface language ("en", "zh-Hans");
  // empty follows the system. Shared with the family; never normalised.
  std::string Language;

  bool operator==(const General&) const = default;
};

struct Appearance {
  std::string Theme;         // "theme", always written: "system", "light" or "dark"
  std::string Accent;        // "accent", omitted when empty: a colour name or "#rrggbb"; empty is teal
  std::string CustomAccent;  // "customAccent", omitted when empty: "#rrggbb" of the custom picker
  double Scale = 0;          // "scale", always written: one of kScaleSteps
  bool ReduceMotion = false; // "reduceMotion", always written
  bool Rail = false;         // "rail", omitted when empty: icons-only sidebar
  double SidebarWidth = 0;   // "sidebarWidth", omitted when empty: 0 or 170..320 points
  std::vector<std::string> ClosedSections;  // "closedSections", omitted when empty

  bool operator==(const Appearance&) const = default;
};

// The interface sizes the scale snaps to, smallest first.
inline constexpr std::array<double, 7> kScaleSteps = {0.8, 0.9, 1.0, 1.1,
                                                      1.25, 1.35, 1.5};

// The colour text "#rrggbb" of a colour written as "#rgb", "rgb", "#rrggbb"
// or "rrggbb" (any case, white space around), with true; "" with false when
// the text is no colour.
std::pair<std::string, bool> AccentHex(std::string_view text);

// The scale `steps` steps up (positive) or down (negative) from the step
// nearest to `current` (0 or below counts as 1.0; of two equally near steps
// the smaller wins), held within the first and the last step.
double ScaleStep(double current, int steps);

namespace internal {
// Applies the rules of the two sections: theme, accent colours, scale
// snapping, sidebar width and closed sections. The language is left alone.
void NormalizeAppearance(Appearance& a);
// The step nearest to value, the earlier of two equally near ones; 1.0 when
// no step is nearer than 1.0.
double SnapScale(double value);
}  // namespace internal

}  // namespace lumbra::settings

#endif  // LUMBRA_SETTINGS_APPEARANCE_H_
