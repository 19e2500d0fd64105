#include "collect/links.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "contenthash/contenthash.h"
#include "core/paths.h"
#include "core/strings.h"
#include "i18n/i18n.h"
#include "urls/urls.h"

namespace lumbra::collect {

bool IsWebLink(std::string_view text) {
  std::string_view t = core::TrimSpace(text);
  if (t.empty() || t.find_first_of(" \t\n\r") != std::string_view::npos) {
    return false;
  }
  auto url = urls::ParseURL(t);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return false;
  return !urls::Hostname(*url).empty();
}

std::string SafeName(std::string_view name) {
  return core::SafeFileName(name, '-', i18n::T("Untitled"), kSafeNameChars);
}

std::string TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  return core::CleanPath(tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
}

void RemoveTemp(std::string_view path) {
  std::string dir = core::Dir(core::CleanPath(path));
  if (!core::Base(dir).starts_with(kDropPrefix)) return;
  if (core::Dir(dir) != TempDir()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

std::string CleanLink(std::string_view link) {
  std::string_view t = core::TrimSpace(link);
  auto url = urls::ParseURL(t);
  if (!url || url->scheme.empty()) return std::string(t);
  url->fragment.clear();
  url->raw_fragment.clear();
  return urls::SerializeURL(*url);
}

std::string LinkHash(std::string_view link) {
  return contenthash::HashBytes(CleanLink(link));
}

}  // namespace lumbra::collect
