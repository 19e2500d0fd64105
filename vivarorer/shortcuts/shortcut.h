// A global shortcut as a family app declares it.
#ifndef VIVARORER_SHORTCUTS_SHORTCUT_H_
#define VIVARORER_SHORTCUTS_SHORTCUT_H_

#include <chrono>
#include <optional>
#include <string>

namespace vivarorer::shortcuts {

struct Shortcut {
  std::string ID;         // "id": the shortcut's id within its app
  std::string Title;      // "title": shown to users
  std::string Keys;       // "keys": the key combination, e.g. "Shift+Command+K"
  std::string Trigger;    // "trigger": "press", "tap", "double" or "hold"
  bool Enabled = false;   // "enabled": the app has it active
  std::string Mechanism;  // "mechanism": how the app binds the keys
  bool Exclusive = false; // "exclusive": the app takes the keys exclusively
  // "enabledAt": when it was turned on; absent when not recorded.
  std::optional<std::chrono::system_clock::time_point> EnabledAt;

  bool operator==(const Shortcut&) const = default;
};

}  // namespace vivarorer::shortcuts

#endif  // VIVARORER_SHORTCUTS_SHORTCUT_H_
