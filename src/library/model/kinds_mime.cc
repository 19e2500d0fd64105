#include "library/model/kinds_mime.h"

#include <cstdlib>
#include <utility>

#include "atomicfile/read.h"
#include "core/strings.h"

namespace lumbra::library {
namespace {

// The largest MIME database file read (the desktop's is about 40 KiB).
constexpr int64_t kMIMEFileLimit = 8 << 20;

// The types the program knows whatever the system says; they come first.
constexpr std::pair<std::string_view, std::string_view> kBuiltin[] = {
    {"avif", "image/avif"},
    {"css", "text/css; charset=utf-8"},
    {"gif", "image/gif"},
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"wasm", "application/wasm"},
    {"webp", "image/webp"},
    {"xml", "text/xml; charset=utf-8"},
};

// The lines of a text, without their line ends.
std::vector<std::string_view> textLines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The folders of a colon-separated list, empty ones dropped.
std::vector<std::string> splitFolders(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    size_t end = list.find(':');
    std::string_view dir = list.substr(0, end);
    if (!dir.empty()) out.emplace_back(dir);
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return out;
}

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "" : v;
}

// The shared-mime-info folders, most important first.
std::vector<std::string> mimeFolders() {
  std::vector<std::string> out;
  std::string home = envValue("XDG_DATA_HOME");
  if (home.empty() && !envValue("HOME").empty())
    home = envValue("HOME") + "/.local/share";
  if (!home.empty()) out.push_back(home);
  std::string dirs = envValue("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  for (auto& dir : splitFolders(dirs)) out.push_back(std::move(dir));
  return out;
}

}  // namespace

MimeTable MimeTable::Builtin() {
  MimeTable t;
  for (const auto& [ext, type] : kBuiltin) t.add(ext, type);
  return t;
}

const MimeTable& MimeTable::System() {
  static const MimeTable* const kSystem = [] {
    auto* t = new MimeTable(Builtin());
    bool globs = false;
    for (const std::string& dir : mimeFolders()) {
      auto text = atomicfile::ReadRegular(dir + "/mime/globs2", kMIMEFileLimit);
      if (!text) continue;
      t->addGlobs(*text);
      globs = true;
    }
    if (!globs) {
      if (auto text =
              atomicfile::ReadRegular("/etc/mime.types", kMIMEFileLimit)) {
        t->addTypes(*text);
      }
    }
    return t;
  }();
  return *kSystem;
}

void MimeTable::addGlobs(std::string_view text) {
  for (std::string_view line : textLines(text)) {
    if (line.empty() || line.front() == '#') continue;
    // weight:type:pattern[:flags[:...]]
    size_t a = line.find(':');
    if (a == std::string_view::npos) continue;
    size_t b = line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    std::string_view type = line.substr(a + 1, b - a - 1);
    std::string_view rest = line.substr(b + 1);
    size_t c = rest.find(':');
    std::string_view pattern = rest.substr(0, c);
    std::string_view flags =
        c == std::string_view::npos ? "" : rest.substr(c + 1);
    if (type.empty() || !pattern.starts_with("*.")) continue;
    std::string_view ext = pattern.substr(2);
    if (ext.empty() || ext.find_first_of("*?[") != std::string_view::npos) {
      continue;
    }
    // The flags are a comma-separated list; further ":" fields may follow.
    bool case_sensitive = false;
    for (size_t i = 0; i < flags.size();) {
      size_t end = flags.find_first_of(",:", i);
      if (flags.substr(i, end - i) == "cs") case_sensitive = true;
      if (end == std::string_view::npos) break;
      i = end + 1;
    }
    std::string lower = core::ToLowerASCII(ext);
    if (case_sensitive && lower != ext) continue;
    add(lower, type);
  }
}

void MimeTable::addTypes(std::string_view text) {
  for (std::string_view line : textLines(text)) {
    std::vector<std::string_view> fields = core::Fields(line);
    if (fields.size() < 2 || fields[0].front() == '#') continue;
    for (size_t i = 1; i < fields.size(); ++i) {
      if (fields[i].front() == '#') break;
      add(core::ToLowerASCII(fields[i]), fields[0]);
    }
  }
}

void MimeTable::add(std::string_view ext, std::string_view type) {
  types_.try_emplace(std::string(ext), std::string(type));
}

std::string MimeTable::lookup(std::string_view ext) const {
  auto it = types_.find(std::string(ext));
  return it == types_.end() ? "" : it->second;
}

}  // namespace lumbra::library
