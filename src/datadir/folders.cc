#include "datadir/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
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

core::Result<std::string> HomeFolder() { return AppFolder(UserDataRoot()); }

core::Result<std::string> CacheFolder() { return AppFolder(UserCacheRoot()); }

core::Result<std::string> LogsFolder() {
  auto app = AppFolder(UserStateRoot());
  if (!app) return app;
  return core::Join(*app, "logs");
}

}  // namespace lumbra::datadir
