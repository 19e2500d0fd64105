// The values shared with the other apps of the family (interface language,
// proxy, model download source, models folder), the section "network" that
// holds two of them, and the section "family" that records, per shared key,
// whether this application follows the family.
#ifndef LUMBRA_SETTINGS_FAMILY_H_
#define LUMBRA_SETTINGS_FAMILY_H_

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumbra::settings {

struct Models;

// The shared keys, in the order they are always handled.
inline constexpr std::array<std::string_view, 4> kFamilyKeys = {
    "general.language", "network.proxy", "network.hfEndpoints", "models.root"};

// Every field is omitted from the stored text when empty.
struct Network {
  // "proxy": empty (the system's), "direct" or a proxy URL.
  std::string Proxy;
  // "hfEndpoints": empty (automatic), "official", "mirror", or endpoint URLs
  // separated by single spaces.
  std::string HFEndpoints;

  // The model hub endpoints to try: none when HFEndpoints is empty or "auto"
  // (the caller's own default order applies), else the family's endpoints of
  // the value.
  std::vector<std::string> Endpoints() const;
  // The download sources of releases hosted on GitHub for the same value.
  std::vector<std::string> GitHubSources() const;

  bool operator==(const Network&) const = default;
};

// Every field is omitted from the stored text when empty.
struct Family {
  // "follow": per shared key, true when this application takes the family's
  // value. Present (maybe empty) once the application has joined.
  std::optional<std::map<std::string, bool>> Follow;
  // "conflicts": per shared key, the family's value that differed from this
  // application's own when it joined, until the user decides.
  std::optional<std::map<std::string, std::string>> Conflicts;

  // The key's follow flag; true when the key has no entry.
  bool Follows(std::string_view key) const;
  // True once the follow map exists.
  bool Joined() const;
  // True when a conflict is recorded for the key.
  bool HasConflict(std::string_view key) const;
  // Sets the key's follow flag (making the map when missing) and removes its
  // conflict; a conflict map left empty is removed.
  void SetFollow(std::string_view key, bool follow);
  // Removes the key's conflict; a conflict map left empty is removed.
  void Dismiss(std::string_view key);

  bool operator==(const Family&) const = default;
};

// True when the two values of a shared key are equal after the family's
// normalisation of that key; a value it refuses is compared unchanged.
bool SameShared(std::string_view key, std::string_view a, std::string_view b);

namespace internal {
// Trims the models folder and the proxy, and tidies the endpoint list:
// "auto" becomes empty, URLs lose trailing "/", empty and repeated ones are
// dropped, the rest joined by single spaces.
void NormalizeShared(Network& network, Models& models);
}  // namespace internal

}  // namespace lumbra::settings

#endif  // LUMBRA_SETTINGS_FAMILY_H_
