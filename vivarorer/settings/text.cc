#include "vivarorer/settings/text.h"

namespace vivarorer::settings {

std::string_view TrimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace vivarorer::settings
