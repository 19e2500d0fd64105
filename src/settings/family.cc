#include "settings/family.h"

#include <algorithm>

#include "settings/document.h"
#include "settings/text.h"
#include "vivarorer/mirror/sources.h"
#include "vivarorer/settings/endpoints.h"
#include "vivarorer/settings/normalize.h"

namespace lumbra::settings {
namespace {

// The field of the document a shared key stands for, or nullptr.
template <typename S>
auto SharedField(S& s, std::string_view key) -> decltype(&s.General.Language) {
  if (key == "general.language") return &s.General.Language;
  if (key == "network.proxy") return &s.Network.Proxy;
  if (key == "network.hfEndpoints") return &s.Network.HFEndpoints;
  if (key == "models.root") return &s.Models.Root;
  return nullptr;
}

std::string NormalizeEndpointList(std::string_view value) {
  std::string_view v = TrimSpace(value);
  if (v == "auto") return "";
  if (v.empty() || v == "mirror" || v == "official") return std::string(v);
  std::vector<std::string_view> kept;
  for (std::string_view word : Fields(v)) {
    std::string_view part = TrimTrailingSlashes(word);
    if (part.empty() || std::find(kept.begin(), kept.end(), part) != kept.end()) {
      continue;
    }
    kept.push_back(part);
  }
  std::string out;
  for (std::string_view part : kept) {
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

}  // namespace

std::vector<std::string> Network::Endpoints() const {
  if (HFEndpoints.empty() || HFEndpoints == "auto") return {};
  return vivarorer::settings::Endpoints(HFEndpoints);
}

std::vector<std::string> Network::GitHubSources() const {
  return vivarorer::mirror::Sources(HFEndpoints);
}

bool Family::Follows(std::string_view key) const {
  if (!Follow) return true;
  auto it = Follow->find(std::string(key));
  return it == Follow->end() || it->second;
}

bool Family::Joined() const { return Follow.has_value(); }

bool Family::HasConflict(std::string_view key) const {
  return Conflicts && Conflicts->contains(std::string(key));
}

void Family::SetFollow(std::string_view key, bool follow) {
  if (!Follow) Follow.emplace();
  (*Follow)[std::string(key)] = follow;
  Dismiss(key);
}

void Family::Dismiss(std::string_view key) {
  if (!Conflicts) return;
  Conflicts->erase(std::string(key));
  if (Conflicts->empty()) Conflicts.reset();
}

std::string Settings::Shared(std::string_view key) const {
  const std::string* field = SharedField(*this, key);
  if (field == nullptr) return "";
  if (key == "network.hfEndpoints" && field->empty()) return "auto";
  return *field;
}

void Settings::SetShared(std::string_view key, std::string_view value) {
  std::string* field = SharedField(*this, key);
  if (field == nullptr) return;
  std::string v(TrimSpace(value));
  if (key == "network.hfEndpoints" && v == "auto") v.clear();
  *field = std::move(v);
}

bool SameShared(std::string_view key, std::string_view a, std::string_view b) {
  auto normal = [&](std::string_view v) {
    auto n = vivarorer::settings::Normalize(key, v);
    return n ? *n : std::string(v);
  };
  return normal(a) == normal(b);
}

namespace internal {

void NormalizeShared(Network& network, Models& models) {
  models.Root = std::string(TrimSpace(models.Root));
  network.Proxy = std::string(TrimSpace(network.Proxy));
  network.HFEndpoints = NormalizeEndpointList(network.HFEndpoints);
}

}  // namespace internal
}  // namespace lumbra::settings
