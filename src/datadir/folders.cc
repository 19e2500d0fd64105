#include "datadir/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

#include "core/paths.h"

namespace lumbra::datadir {
namespace {

constexpr std::string_view kAppFolder = "lumbra";

// The variable's value when it is an absolute path (the XDG rules ignore
// relative ones), else "".
std::string AbsoluteVar(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return "";
  return core::CleanPath(value);
}

std::string UnderHome(const char* var, std::string_view fallback) {
  std::string dir = AbsoluteVar(var);
  if (!dir.empty()) return dir;
  std::string home = UserHome();
  if (home.empty()) return "";
  return core::Join(home, fallback);
}

core::Result<std::string> AppFolder(const std::string& root) {
  if (root.empty()) return core::Fail("no home folder: $HOME is not set");
  return core::Join(root, kAppFolder);
}

// The folder a user-dirs.dirs file gives for `key`: its quoted value with
// "$HOME" at its start standing for home; "" when the file does not set it
// or sets it to something neither absolute nor under "$HOME".
std::string UserDir(const std::string& file, std::string_view key,
                    const std::string& home) {
  std::ifstream in(file);
  std::string line, found;
  while (std::getline(in, line)) {
    std::string_view l = line;
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (!l.starts_with(key) || l.substr(key.size()).substr(0, 2) != "=\"") continue;
    l.remove_prefix(key.size() + 2);
    const size_t end = l.find('"');
    if (end == std::string_view::npos) continue;
    std::string_view value = l.substr(0, end);
    if (value.starts_with("$HOME") &&
        (value.size() == 5 || value[5] == '/')) {
      found = core::CleanPath(home + std::string(value.substr(5)));
    } else if (value.starts_with("/")) {
      found = core::CleanPath(value);
    } else {
      found.clear();
    }
  }
  return found;
}

}  // namespace

std::string AccountHome() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return "";
  }
  return core::CleanPath(found->pw_dir);
}

std::string UserHome() {
  std::string home = AbsoluteVar("HOME");
  if (!home.empty()) return home;
  return AccountHome();
}

std::string UserDataRoot() {
  return UnderHome("XDG_DATA_HOME", ".local/share");
}

std::string UserCacheRoot() { return UnderHome("XDG_CACHE_HOME", ".cache"); }

std::string UserStateRoot() {
  return UnderHome("XDG_STATE_HOME", ".local/state");
}

std::string UserPicturesRoot() {
  std::string home = UserHome();
  if (home.empty()) return "";
  std::string config = UnderHome("XDG_CONFIG_HOME", ".config");
  std::string dir =
      UserDir(core::Join(config, "user-dirs.dirs"), "XDG_PICTURES_DIR", home);
  if (!dir.empty() && dir != home) return dir;
  return core::Join(home, "Pictures");
}

core::Result<std::string> HomeFolder() { return AppFolder(UserDataRoot()); }

core::Result<std::string> CacheFolder() { return AppFolder(UserCacheRoot()); }

core::Result<std::string> LogsFolder() {
  auto app = AppFolder(UserStateRoot());
  if (!app) return app;
  return core::Join(*app, "logs");
}

}  // namespace lumbra::datadir
