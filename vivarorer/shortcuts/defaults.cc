#include "vivarorer/shortcuts/defaults.h"

namespace vivarorer::shortcuts {
namespace {

struct Row {
  std::string_view app;
  std::string_view id;
  std::string_view title;
  std::string_view keys;
  std::string_view trigger;
  bool enabled;
  std::string_view mechanism;
  bool exclusive;
};

constexpr Row kTable[] = {
    {"earvane", "transcribe", "Transcribe", "Fn", "tap", true, "eventtap", true},
    {"earvane", "translate", "Translate", "Fn+Shift", "tap", true, "eventtap", false},
    {"earvane", "rewrite", "Rewrite", "Fn+Control", "tap", true, "eventtap", false},
    {"earvane", "pasteLast", "Paste last", "Control+Command+V", "press", true, "eventtap", true},
    {"morlune", "transcribe", "Transcribe", "RightOption", "tap", true, "eventtap", false},
    {"morlune", "translate", "Translate", "RightOption+Shift", "tap", true, "eventtap", false},
    {"morlune", "rewrite", "Rewrite", "Control+RightOption", "tap", true, "eventtap", false},
    {"morlune", "pasteLast", "Paste last", "Control+Option+V", "press", true, "eventtap", true},
    {"sonwright", "dictation", "Dictation", "Shift+Command+Space", "press", true, "carbon", false},
    {"notaro", "meeting", "Start / stop meeting notes", "Control+Option+Command+R", "press", false, "carbon", false},
    {"glimt", "openPicker", "Open Picker", "Control+Option+Command+P", "press", true, "carbon", false},
    {"glimt", "openColorPanel", "Open Color Panel", "Control+Option+Command+C", "press", false, "carbon", false},
    {"glimt", "openStatusMenu", "Open Status Menu", "Control+Option+Command+M", "press", false, "carbon", false},
    {"glimt", "openGlimtMenu", "Open Glimt Menu", "Control+Option+Shift+Command+M", "press", false, "carbon", false},
    {"glimt", "openContrastChecker", "Open Contrast Checker", "Control+Option+Command+O", "press", false, "carbon", false},
    {"glimt", "toggleColorDock", "Show/Hide Color Dock", "Control+Option+Command+D", "press", false, "carbon", false},
    {"glimt", "getPrimaryColor", "Get Primary Color", "Control+Option+Command+F", "press", false, "carbon", false},
    {"glimt", "getSecondaryColor", "Get Secondary Color", "Control+Option+Command+B", "press", false, "carbon", false},
    {"glimt", "pickArea", "Pick Area", "Control+Option+Command+A", "press", false, "carbon", false},
    {"tavisk", "openPanel", "Open Tavisk", "Control+Option+Command+H", "press", true, "carbon", false},
    {"lumbra", "quickCollect", "Quick Collect", "Control+Option+Command+S", "press", true, "carbon", false},
    {"fenwary", "quickCompose", "Quick Compose", "Control+Option+Command+N", "press", true, "carbon", false},
};

}  // namespace

std::vector<Shortcut> DefaultsOf(std::string_view app_id) {
  std::vector<Shortcut> out;
  for (const Row& row : kTable) {
    if (row.app != app_id) continue;
    Shortcut s;
    s.ID = std::string(row.id);
    s.Title = std::string(row.title);
    s.Keys = std::string(row.keys);
    s.Trigger = std::string(row.trigger);
    s.Enabled = row.enabled;
    s.Mechanism = std::string(row.mechanism);
    s.Exclusive = row.exclusive;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vivarorer::shortcuts
