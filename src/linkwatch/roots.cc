#include "linkwatch/roots.h"

#include <sys/stat.h>
#include <unistd.h>
#include <pwd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "core/paths.h"

namespace lumbra::linkwatch {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// Path order by elements: "/a/b" < "/a/b/c" < "/a/b-c", so that a folder's
// insides follow it directly.
bool ByElements(const std::string& a, const std::string& b) {
  auto key = [](unsigned char c) { return c == '/' ? 0 : c + 1; };
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [&](char x, char y) { return key(x) < key(y); });
}

}  // namespace

Broad Broad::FromEnv(std::string volumes) {
  Broad b;
  b.Home = Env("HOME");
  if (!b.Home.empty()) b.Home = core::CleanPath(b.Home);
  b.Temp = Env("TMPDIR");
  if (b.Temp.size() > 1 && b.Temp.back() == '/') b.Temp.pop_back();
  if (b.Temp.empty()) b.Temp = "/tmp";
  b.Volumes = std::move(volumes);
  return b;
}

bool Broad::operator()(std::string_view folder) const {
  std::string parent = core::Dir(folder);
  if (parent == folder || parent == "/") return true;
  if (!Volumes.empty() && (folder == Volumes || parent == Volumes)) return true;
  if (!Home.empty() && (folder == Home || folder == Home + "/Library")) {
    return true;
  }
  return folder == Temp || folder == "/tmp" || folder == "/private/tmp" ||
         folder == "/private/var/folders";
}

std::vector<std::string> RootsOf(const std::map<std::string, int>& counts,
                                 std::string_view library_dir, size_t most,
                                 const Broad& broad) {
  std::map<std::string, int> n(counts);
  std::vector<std::string> list;
  for (const auto& [path, count] : counts) list.push_back(path);
  for (;;) {
    // The outermost folders, each with the counts of those inside it.
    std::sort(list.begin(), list.end(), ByElements);
    list.erase(std::unique(list.begin(), list.end()), list.end());
    std::vector<std::string> kept;
    for (auto& p : list) {
      if (!kept.empty() && core::WithinOrSame(kept.back(), p)) {
        n[kept.back()] += n[p];
      } else {
        kept.push_back(std::move(p));
      }
    }
    // Parents that two or more kept folders share take their place.
    std::map<std::string, int> parents;
    for (const auto& p : kept) {
      std::string q = core::Dir(p);
      if (q == p || broad(q)) continue;
      if (!library_dir.empty() && core::WithinOrSame(q, library_dir)) continue;
      ++parents[q];
    }
    bool replaced = false;
    list.clear();
    for (auto& p : kept) {
      std::string q = core::Dir(p);
      auto it = parents.find(q);
      if (it != parents.end() && it->second >= 2) {
        n[q] += n[p];
        list.push_back(q);
        replaced = true;
      } else {
        list.push_back(std::move(p));
      }
    }
    if (!replaced) break;
  }
  if (list.size() > most) {
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
      return n[a] > n[b];
    });
    list.resize(most);
  }
  std::sort(list.begin(), list.end());
  return list;
}

std::string DefaultVolumes() {
  std::string user = Env("USER");
  if (user.empty()) {
    if (passwd* pw = ::getpwuid(::getuid())) user = pw->pw_name;
  }
  struct stat st;
  std::string run = "/run/media/" + user;
  if (::stat(run.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return run;
  return "/media/" + user;
}

}  // namespace lumbra::linkwatch
