#include "app/process.h"

#include <glib.h>

#include <cstdlib>
#include <string_view>

#include "core/format.h"
#include "core/log.h"
#include "i18n/i18n.h"

namespace lumbra::app {
namespace {

constexpr const char* kMallocLargeCache = "MallocLargeCache";

// The first non-empty entry of a colon-separated list, cut at its codeset
// (".") and modifier ("@").
std::string_view Tag(std::string_view value) {
  while (!value.empty()) {
    size_t colon = value.find(':');
    std::string_view entry = value.substr(0, colon);
    entry = entry.substr(0, entry.find_first_of(".@"));
    if (!entry.empty()) return entry;
    if (colon == std::string_view::npos) break;
    value.remove_prefix(colon + 1);
  }
  return {};
}

}  // namespace

void TakeMallocLargeCache() {
  const char* value = std::getenv(kMallocLargeCache);
  if (value == nullptr) return;
  core::Log(core::kInfo,
            core::Sprintf("malloc: large cache %s (Info.plist)", value));
  ::unsetenv(kMallocLargeCache);
}

std::string EnvironmentLanguage() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    if (std::string_view tag = Tag(value); !tag.empty())
      return std::string(tag);
  }
  return "";
}

void NameAndLanguage() {
  g_set_application_name("Lumbra");
  i18n::SetLocale(EnvironmentLanguage());
}

}  // namespace lumbra::app
