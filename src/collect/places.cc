#include "collect/places.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "core/paths.h"

namespace lumbra::collect {

namespace {

// The elements of a relative path ("" gives none).
std::vector<std::string_view> elements(std::string_view rel) {
  std::vector<std::string_view> out;
  while (!rel.empty()) {
    size_t slash = rel.find('/');
    out.push_back(rel.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rel.remove_prefix(slash + 1);
  }
  return out;
}

bool anyHidden(const std::vector<std::string_view>& elems, size_t from) {
  for (size_t i = from; i < elems.size(); ++i) {
    if (elems[i].starts_with('.')) return true;
  }
  return false;
}

// The elements of path below folder, or nothing when it is not in or at it.
std::optional<std::vector<std::string_view>> below(const std::string& folder,
                                                   const std::string& path) {
  if (folder.empty()) return std::nullopt;
  if (folder == path) return std::vector<std::string_view>{};
  if (!core::Within(folder, path)) return std::nullopt;
  std::string_view rel(path);
  rel.remove_prefix(folder == "/" ? 1 : folder.size() + 1);
  return elements(rel);
}

std::string userHome() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
    return home;
  }
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir) {
    return pw->pw_dir;
  }
  return "";
}

std::string userName() {
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name) {
    return pw->pw_name;
  }
  if (const char* user = std::getenv("USER"); user != nullptr) return user;
  return "";
}

}  // namespace

std::string ResolveExisting(std::string_view path) {
  std::string p(path);
  if (!p.starts_with('/')) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) p = core::Join(cwd, p);
  }
  p = core::CleanPath(p);
  std::string rest;
  std::string head = p;
  while (true) {
    char buf[PATH_MAX];
    if (realpath(head.c_str(), buf) != nullptr) {
      return rest.empty() ? std::string(buf) : core::Join(buf, rest);
    }
    if (head == "/" || head.empty()) return p;
    std::string base = core::Base(head);
    rest = rest.empty() ? base : base + "/" + rest;
    head = core::Dir(head);
  }
}

bool HomePlaces::OutsideHome(std::string_view path) const {
  std::string p = ResolveExisting(path);
  for (const std::string& known : Known) {
    if (below(ResolveExisting(known), p)) return false;
  }
  for (const std::string& temp : Temp) {
    if (auto elems = below(ResolveExisting(temp), p)) {
      return anyHidden(*elems, 0);
    }
  }
  for (const std::string& volumes : Volumes) {
    if (auto elems = below(ResolveExisting(volumes), p)) {
      return anyHidden(*elems, 1);
    }
  }
  if (!Home.empty()) {
    if (auto elems = below(ResolveExisting(Home), p)) {
      if (elems->empty() || (*elems)[0] != "Library") {
        return anyHidden(*elems, 0);
      }
      // Library/Containers/<app>/Data/tmp/...
      const auto& e = *elems;
      if (e.size() >= 5 && e[1] == "Containers" && e[3] == "Data" &&
          e[4] == "tmp") {
        return anyHidden(e, 5);
      }
      return true;
    }
  }
  return true;
}

HomePlaces DefaultHomePlaces(const std::vector<std::string>& known) {
  HomePlaces places;
  places.Home = userHome();
  const char* tmpdir = std::getenv("TMPDIR");
  places.Temp.push_back(tmpdir != nullptr && *tmpdir != 0 ? tmpdir : "/tmp");
  places.Temp.push_back("/tmp");
  std::string user = userName();
  if (!user.empty()) {
    places.Volumes.push_back("/media/" + user);
    places.Volumes.push_back("/run/media/" + user);
  }
  places.Volumes.push_back("/mnt");
  places.Known = known;
  return places;
}

}  // namespace lumbra::collect
