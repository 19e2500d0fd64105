#include "settings/appearance.h"

#include <algorithm>
#include <cmath>

#include "settings/text.h"

namespace lumbra::settings {
namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::pair<std::string, bool> AccentHex(std::string_view text) {
  std::string_view v = TrimSpace(text);
  if (v.starts_with("#")) v.remove_prefix(1);
  std::string hex = LowerASCII(v);
  if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
  if (hex.size() != 6 || !std::all_of(hex.begin(), hex.end(), IsHexDigit)) {
    return {"", false};
  }
  return {"#" + hex, true};
}

double ScaleStep(double current, int steps) {
  if (current <= 0) current = 1.0;
  size_t nearest = 0;
  for (size_t i = 1; i < kScaleSteps.size(); ++i) {
    if (std::abs(kScaleSteps[i] - current) <
        std::abs(kScaleSteps[nearest] - current)) {
      nearest = i;
    }
  }
  long target = static_cast<long>(nearest) + steps;
  target = std::clamp<long>(target, 0, static_cast<long>(kScaleSteps.size()) - 1);
  return kScaleSteps[static_cast<size_t>(target)];
}

namespace internal {

double SnapScale(double value) {
  double candidate = 1.0;
  for (double step : kScaleSteps) {
    if (std::abs(step - value) < std::abs(candidate - value)) candidate = step;
  }
  return candidate;
}

void NormalizeAppearance(Appearance& a) {
  if (a.Theme != "system" && a.Theme != "light" && a.Theme != "dark") {
    a.Theme = "system";
  }

  std::string accent = LowerASCII(TrimSpace(a.Accent));
  if (accent == "teal") {
    accent.clear();
  } else if (!(accent.empty() || accent == "blue" || accent == "purple" ||
               accent == "pink" || accent == "orange" || accent == "graphite")) {
    accent = AccentHex(accent).first;
  }
  a.Accent = std::move(accent);
  a.CustomAccent = AccentHex(a.CustomAccent).first;

  a.Scale = SnapScale(a.Scale);
  if (a.SidebarWidth != 0) a.SidebarWidth = std::clamp(a.SidebarWidth, 170.0, 320.0);
  a.ClosedSections = TrimmedUnique(a.ClosedSections);
}

}  // namespace internal
}  // namespace lumbra::settings
