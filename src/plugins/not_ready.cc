#include "plugins/not_ready.h"

#include "i18n/i18n.h"

namespace lumbra::plugins {

std::string NotReady::Text() const {
  if (Code == "tool_disabled") return i18n::T("%s is turned off", Name);
  if (Code == "tool_off_in_library") {
    return i18n::T("%s is turned off for this library", Name);
  }
  if (Code == "tool_needs_permission") {
    return i18n::T("%s needs to be installed again: its update asks for more",
                   Name);
  }
  if (Code == "tool_missing_dependency" && !Missing.empty()) {
    return Name + ": " + Missing.front().Reason;
  }
  return i18n::T("%s is not installed", Name);
}

core::Error NotReady::ToError() const {
  const core::Error& cause = Code == "tool_missing_dependency"
                                 ? core::ErrNotSupported
                                 : core::ErrInvalidRequest;
  return core::Error(Text()).WithCause(cause).WithDetails(*this);
}

}  // namespace lumbra::plugins
