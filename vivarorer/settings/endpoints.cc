#include "vivarorer/settings/endpoints.h"

#include "vivarorer/settings/text.h"

namespace vivarorer::settings {

std::vector<std::string> Endpoints(std::string_view value) {
  std::string_view v = TrimSpace(value);
  if (v.empty() || v == "auto") {
    return {std::string(kOfficialEndpoint), std::string(kMirrorEndpoint)};
  }
  if (v == "mirror") return {std::string(kMirrorEndpoint)};
  if (v == "official") return {std::string(kOfficialEndpoint)};
  std::vector<std::string> out;
  for (std::string_view word : Fields(v)) {
    // A word of slashes alone names no endpoint; keeping it would send
    // requests to a bare path.
    std::string_view trimmed = TrimTrailingSlashes(word);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

}  // namespace vivarorer::settings
