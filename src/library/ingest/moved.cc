#include "library/ingest/moved_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <list>

#include "core/context.h"
#include "core/paths.h"
#include "library/ingest/linked.h"
#include "library/ingest/outside_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/hash.h"

namespace lumbra::library {

namespace {

// How many libraries' search memories are kept at once.
constexpr size_t kKeptLooks = 16;

// The state of one walk: the files found and how many entries were counted.
struct Walk {
  SizeBuckets by_size;
  int counted = 0;
  bool full() const { return counted >= kListingFiles; }
};

// Walks the open folder fd, its path `path` and `level` folders below the
// root (0 for the root), and takes ownership of fd. A subfolder's path below
// the root holds `level` "/".
void walkFolder(int fd, const std::string& path, int level, int depth,
                Walk& walk) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (walk.full()) break;
    struct stat st;
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      break;  // an entry that cannot be examined ends its folder
    }
    std::string child = path + "/" + name;
    if (S_ISDIR(st.st_mode)) {
      if (name.front() == '.' || level >= depth) continue;
      int sub = ::openat(::dirfd(dir), name.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) walkFolder(sub, child, level + 1, depth, walk);
      continue;
    }
    ++walk.counted;
    if (S_ISREG(st.st_mode)) {
      walk.by_size[static_cast<int64_t>(st.st_size)].push_back(child);
    }
  }
  ::closedir(dir);
}

// Whether folder is one of the mount folders or lies one or two levels
// below one of them.
bool mountFolder(const std::string& folder) {
  for (std::string_view mounts : {"/mnt", "/media", "/run/media"}) {
    auto [rel, inside] = core::Rel(mounts, folder);
    if (!inside) continue;
    if (rel.empty()) return true;
    return std::count(rel.begin(), rel.end(), '/') <= 1;
  }
  return false;
}

std::string tempFolder() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') return "/tmp";
  return core::CleanPath(dir);
}

std::chrono::milliseconds nextWait(std::chrono::milliseconds last) {
  if (last <= std::chrono::milliseconds::zero()) return kFirstLookWait;
  return std::min(last * 2, kLongestLookWait);
}

// The first path of the item's size under root that is the item's moved
// file.
std::string matchIn(Library& lib, MoveLooks& looks, const std::string& root,
                    int depth, core::Time since, core::Time now,
                    const Item& item) {
  auto list = looks.listing(root, depth, since, now,
                            [&lib] { return internal::Now(lib); });
  auto bucket = list->find(item.Size);
  if (bucket == list->end()) return "";
  for (const std::string& path : bucket->second) {
    if (path == item.AbsPath) continue;
    // A file of the library's own folder belongs to one of its items.
    if (core::WithinOrSame(lib.Dir(), path)) continue;
    auto fp = Fingerprint(path);
    if (!fp || !SameContentFingerprint(*fp, item.Fingerprint)) continue;
    auto owner = ItemByPath(lib, core::Context::Background(), path);
    if (!owner) continue;
    if (*owner && (*owner)->ID != item.ID) continue;
    return path;
  }
  return "";
}

}  // namespace

SizeBuckets listFiles(const std::string& root, int depth) {
  Walk walk;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) walkFolder(fd, core::CleanPath(root), 0, depth, walk);
  return std::move(walk.by_size);
}

bool broad(std::string_view folder) {
  std::string dir = core::CleanPath(folder);
  if (dir.empty() || core::Dir(dir) == dir) return true;
  std::string home = userHome();
  if (!home.empty() && dir == home) return true;
  if (dir == "/Volumes" || core::Dir(dir) == "/Volumes") return true;
  if (mountFolder(dir)) return true;
  return dir == tempFolder() || dir == "/tmp" || dir == "/private/tmp";
}

bool MoveLooks::due(std::string_view id, core::Time now) {
  std::lock_guard lock(mu_);
  auto it = next_.find(id);
  return it == next_.end() || now >= it->second.at;
}

void MoveLooks::missed(std::string_view id, core::Time now) {
  std::lock_guard lock(mu_);
  auto it = next_.find(id);
  if (it == next_.end()) it = next_.emplace(std::string(id), LookNext{}).first;
  it->second.wait = nextWait(it->second.wait);
  it->second.at = now + it->second.wait;
}

void MoveLooks::forget(std::string_view id) {
  std::lock_guard lock(mu_);
  if (auto it = next_.find(id); it != next_.end()) next_.erase(it);
}

std::shared_ptr<const SizeBuckets> MoveLooks::listing(
    const std::string& root, int depth, core::Time since, core::Time now,
    const std::function<core::Time()>& clock) {
  std::pair<std::string, int> key{root, depth};
  {
    std::lock_guard lock(mu_);
    std::erase_if(dirs_, [&](const auto& entry) {
      return now - entry.second.at >= kListingLife;
    });
    if (auto it = dirs_.find(key); it != dirs_.end() && it->second.at >= since)
      return it->second.by_size;
  }
  auto made = std::make_shared<const SizeBuckets>(listFiles(root, depth));
  core::Time at = clock();
  std::lock_guard lock(mu_);
  dirs_[key] = DirList{at, made};
  return made;
}

std::shared_ptr<MoveLooks> moveLooksOf(const Library& lib) {
  static std::mutex mu;
  // Most recently used first.
  static std::list<std::pair<std::string, std::shared_ptr<MoveLooks>>> kept;
  std::lock_guard lock(mu);
  const std::string& dir = lib.Dir();
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->first == dir) {
      kept.splice(kept.begin(), kept, it);
      return kept.front().second;
    }
  }
  kept.emplace_front(dir, std::make_shared<MoveLooks>());
  if (kept.size() > kKeptLooks) kept.pop_back();
  return kept.front().second;
}

std::string lookFor(Library& lib, core::Time moment, const Item& item) {
  if (item.Fingerprint.empty()) return "";
  auto looks = moveLooksOf(lib);
  core::Time now = internal::Now(lib);
  const bool no_moment = moment == core::Time{};
  if (item.Missing && no_moment && !looks->due(item.ID, now)) return "";
  core::Time since = now - kListingLife;
  if (moment > since) since = moment;
  std::string found = findMoved(lib, since, now, item);
  if (found.empty()) {
    looks->missed(item.ID, now);
  } else {
    looks->forget(item.ID);
  }
  return found;
}

std::string findMoved(Library& lib, core::Time since, core::Time now,
                      const Item& item) {
  auto looks = moveLooksOf(lib);
  std::string dir = core::Dir(item.AbsPath);
  struct stat st;
  auto isFolder = [&st](const std::string& path) {
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  if (isFolder(dir)) {
    std::string hit =
        matchIn(lib, *looks, dir, kOwnFolderDepth, since, now, item);
    if (!hit.empty()) return hit;
  }
  std::string parent = core::Dir(dir);
  if (parent == dir || broad(parent) || !isFolder(parent)) return "";
  return matchIn(lib, *looks, parent, kParentFolderDepth, since, now, item);
}

}  // namespace lumbra::library
