// Why a plugin cannot run: what it lacks, and the error that says so.
#ifndef LUMBRA_PLUGINS_NOT_READY_H_
#define LUMBRA_PLUGINS_NOT_READY_H_

#include <string>
#include <vector>

#include "core/error.h"

namespace lumbra::plugins {

// One thing a plugin lacks.
struct Missing {
  std::string What;  // "os", "engine", "model", "helper" or "app"
  std::string Name;  // which one: "macOS", the engine method, the model id, ...
  std::string Reason;     // a translated sentence for the user
  bool Optional = false;  // the plugin runs without it, with less
};

// The error of a plugin that cannot run.
struct NotReady {
  std::string Tool;  // the plugin id
  std::string Name;  // its name in the current language
  // "tool_not_installed", "tool_disabled", "tool_needs_permission",
  // "tool_off_in_library" or "tool_missing_dependency".
  std::string Code;
  std::vector<plugins::Missing> Missing;  // for "tool_missing_dependency"

  // The translated sentence for Code ("%s is turned off", ...); for a missing
  // dependency the name, ": " and the first record's reason; "%s is not
  // installed" for any other code or a missing dependency without records.
  std::string Text() const;
  // The error value: its text is Text(), it carries this record and wraps
  // core::ErrNotSupported for a missing dependency, else
  // core::ErrInvalidRequest.
  core::Error ToError() const;
};

}  // namespace lumbra::plugins

#endif  // LUMBRA_PLUGINS_NOT_READY_H_
