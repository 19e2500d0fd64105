// The built-in shortcuts of the family apps: assumed for a sibling that
// publishes no manifest, and this app's own defaults.
#ifndef VIVARORER_SHORTCUTS_DEFAULTS_H_
#define VIVARORER_SHORTCUTS_DEFAULTS_H_

#include <string_view>
#include <vector>

#include "vivarorer/shortcuts/shortcut.h"

namespace vivarorer::shortcuts {

// The built-in shortcuts of the app with the given family app id ("lumbra",
// "earvane", ...), in table order, turned-off rows included; none for an app
// the table does not know.
std::vector<Shortcut> DefaultsOf(std::string_view app_id);

}  // namespace vivarorer::shortcuts

#endif  // VIVARORER_SHORTCUTS_DEFAULTS_H_
