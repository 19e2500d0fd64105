#include "platform/thumbnailer_table.h"

#include <glib.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/format.h"

namespace lumbra::platform::internal {
namespace {

namespace fs = std::filesystem;

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

// The file's entry, or nothing when it is not a usable one.
std::optional<ThumbnailerEntry> ReadEntry(const fs::path& file) {
  GKeyFile* keys = g_key_file_new();
  std::optional<ThumbnailerEntry> entry;
  if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    const char* group = "Thumbnailer Entry";
    gchar* exec = g_key_file_get_string(keys, group, "Exec", nullptr);
    gchar* try_exec = g_key_file_get_string(keys, group, "TryExec", nullptr);
    gsize count = 0;
    gchar** types =
        g_key_file_get_string_list(keys, group, "MimeType", &count, nullptr);
    bool usable = exec != nullptr && *exec != '\0' && count > 0;
    if (usable && try_exec != nullptr && *try_exec != '\0') {
      gchar* found = g_find_program_in_path(try_exec);
      usable = found != nullptr;
      g_free(found);
    }
    if (usable) {
      entry.emplace();
      entry->name = file.filename().string();
      entry->exec = exec;
      for (gsize i = 0; i < count; ++i) {
        if (types[i][0] != '\0') entry->mime_types.emplace_back(types[i]);
      }
    }
    g_strfreev(types);
    g_free(try_exec);
    g_free(exec);
  }
  g_key_file_free(keys);
  return entry;
}

}  // namespace

std::vector<std::string> ThumbnailerFolders() {
  const std::string home = EnvOr("HOME", "");
  std::vector<std::string> folders;
  std::string data_home = EnvOr("XDG_DATA_HOME", "");
  if (!data_home.starts_with('/')) data_home = home + "/.local/share";
  folders.push_back(data_home + "/thumbnailers");
  const std::string dirs = EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // Relative paths are invalid in the list and are skipped.
    if (end > start && dirs[start] == '/') {
      folders.push_back(dirs.substr(start, end - start) + "/thumbnailers");
    }
    start = end + 1;
  }
  return folders;
}

std::vector<ThumbnailerEntry> ReadThumbnailers(
    const std::vector<std::string>& folders) {
  std::vector<ThumbnailerEntry> entries;
  std::set<std::string> seen;
  for (const std::string& folder : folders) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->path().extension() == ".thumbnailer") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      if (!seen.insert(file.filename().string()).second) continue;
      if (auto entry = ReadEntry(file)) entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

std::shared_ptr<const std::vector<ThumbnailerEntry>> Thumbnailers() {
  static std::mutex mu;
  static std::map<std::vector<std::string>,
                  std::shared_ptr<const std::vector<ThumbnailerEntry>>>
      tables;
  const std::vector<std::string> folders = ThumbnailerFolders();
  std::lock_guard lock(mu);
  auto& table = tables[folders];
  if (table == nullptr) {
    table = std::make_shared<const std::vector<ThumbnailerEntry>>(
        ReadThumbnailers(folders));
  }
  return table;
}

const ThumbnailerEntry* FindThumbnailer(
    const std::vector<ThumbnailerEntry>& entries, std::string_view mime_type) {
  const std::string wanted(mime_type);
  for (const ThumbnailerEntry& entry : entries) {
    for (const std::string& type : entry.mime_types) {
      if (strcasecmp(type.c_str(), wanted.c_str()) == 0) return &entry;
    }
  }
  return nullptr;
}

core::Result<std::vector<std::string>> ExpandExec(std::string_view exec,
                                                  const ExecValues& values) {
  const std::string line(exec);
  gint argc = 0;
  gchar** argv = nullptr;
  GError* error = nullptr;
  if (!g_shell_parse_argv(line.c_str(), &argc, &argv, &error)) {
    std::string reason = error != nullptr ? error->message : "unreadable";
    if (error != nullptr) g_error_free(error);
    return core::Fail(core::Sprintf("bad Exec line: %s", reason));
  }
  std::vector<std::string> words;
  for (gint i = 0; i < argc; ++i) {
    const std::string_view word(argv[i]);
    std::string out;
    for (size_t k = 0; k < word.size(); ++k) {
      if (word[k] != '%' || k + 1 == word.size()) {
        out.push_back(word[k]);
        continue;
      }
      switch (word[++k]) {
        case 'i': out += values.input_path; break;
        case 'u': out += values.input_uri; break;
        case 'o': out += values.output; break;
        case 's': out += std::to_string(values.size); break;
        case '%': out.push_back('%'); break;
        default: break;  // a code thumbnailers do not take
      }
    }
    words.push_back(std::move(out));
  }
  g_strfreev(argv);
  return words;
}

}  // namespace lumbra::platform::internal
