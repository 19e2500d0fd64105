#include "vivarorer/mirror/sources.h"

#include <algorithm>
#include <cstdlib>

#include "vivarorer/settings/text.h"

namespace vivarorer::mirror {

using vivarorer::settings::Fields;
using vivarorer::settings::TrimSpace;
using vivarorer::settings::TrimTrailingSlashes;

std::vector<std::string> Clean(const std::vector<std::string>& addresses) {
  std::vector<std::string> out;
  for (const std::string& a : addresses) {
    std::string base(TrimTrailingSlashes(TrimSpace(a)));
    if (base.empty()) continue;
    if (std::find(out.begin(), out.end(), base) != out.end()) continue;
    out.push_back(std::move(base));
  }
  return out;
}

std::vector<std::string> Sources(std::string_view setting) {
  if (const char* env = std::getenv("BRISEL_GITHUB_SOURCES")) {
    std::vector<std::string> words;
    for (std::string_view w : Fields(env)) words.emplace_back(w);
    if (!words.empty()) return Clean(words);
  }
  std::string_view choice = TrimSpace(setting);
  if (choice == "mirror") return {std::string(kMakerMirror)};
  if (choice == "official") return {std::string(kGitHub)};
  return {std::string(kGitHub), std::string(kMakerMirror)};
}

}  // namespace vivarorer::mirror
