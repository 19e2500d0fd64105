#include "fswatch/fswatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/format.h"
#include "core/log.h"
#include "core/paths.h"
#include "fswatch/wait.h"

namespace lumbra::fswatch {

const core::Error ErrWatchLimit = core::Error::Sentinel(
    "the per-user limit of inotify watches is reached "
    "(fs.inotify.max_user_watches)");

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                           IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                           IN_DONT_FOLLOW | IN_EXCL_UNLINK;

core::Error SysError(std::string_view path, int err) {
  if (err == ENOENT || err == ENOTDIR) {
    return core::Errorf("fswatch: %s: %w", path, core::ErrNotFound);
  }
  if (err == ENOSPC) return core::Errorf("fswatch: %s: %w", path, ErrWatchLimit);
  return core::Errorf("fswatch: %s: %s", path, std::strerror(err));
}

// The entries of a folder: (name, is a folder, not following links).
std::vector<std::pair<std::string, bool>> Entries(const std::string& dir) {
  std::vector<std::pair<std::string, bool>> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      folder = ::lstat(core::Join(dir, name).c_str(), &st) == 0 &&
               S_ISDIR(st.st_mode);
    }
    out.emplace_back(std::move(name), folder);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

Watch::Watch(std::string root, Options options, core::UniqueFD fd)
    : root_(std::move(root)), o_(std::move(options)), fd_(std::move(fd)) {}

Watch::~Watch() = default;

core::Result<std::unique_ptr<Watch>> Watch::Start(std::string_view root,
                                                  Options options) {
  std::string given(root);
  char resolved[PATH_MAX];
  if (::realpath(given.c_str(), resolved) == nullptr) {
    return core::Fail(SysError(given, errno));
  }
  struct stat st;
  if (::stat(resolved, &st) != 0) return core::Fail(SysError(given, errno));
  if (!S_ISDIR(st.st_mode)) {
    return core::Fail(core::Errorf("fswatch: %s: not a folder: %w", given,
                                   core::ErrInvalidRequest));
  }
  core::UniqueFD fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (fd.get() < 0) return core::Fail(SysError(given, errno));
  std::unique_ptr<Watch> w(
      new Watch(resolved, std::move(options), std::move(fd)));
  if (auto added = w->AddTree(w->root_, false); !added) {
    return core::Fail(added.error());
  }
  w->root_wd_ = w->by_path_.at(w->root_);
  return w;
}

core::Result<void> Watch::AddTree(const std::string& dir, bool report) {
  int wd = ::inotify_add_watch(fd_.get(), dir.c_str(), kMask);
  if (wd < 0) {
    int err = errno;
    // A folder that went again before it could be watched is no failure.
    if (dir != root_ && (err == ENOENT || err == ENOTDIR)) return {};
    return core::Fail(SysError(dir, err));
  }
  by_wd_[wd] = dir;
  by_path_[dir] = wd;
  if (!o_.Recursive && dir != root_) return {};
  for (const auto& [name, folder] : Entries(dir)) {
    std::string path = core::Join(dir, name);
    if (report) Emit(Change::kChanged, path);
    if (!folder || !o_.Recursive) continue;
    if (o_.Skip && o_.Skip(name)) continue;
    if (auto added = AddTree(path, report); !added) return added;
  }
  return {};
}

void Watch::DropTree(const std::string& dir) {
  auto drop = [&](std::map<std::string, int>::iterator it) {
    ::inotify_rm_watch(fd_.get(), it->second);
    by_wd_.erase(it->second);
    return by_path_.erase(it);
  };
  if (auto it = by_path_.find(dir); it != by_path_.end()) drop(it);
  // Every path inside dir begins with "dir/" and they sort together.
  std::string prefix = dir + "/";
  for (auto it = by_path_.lower_bound(prefix);
       it != by_path_.end() && it->first.starts_with(prefix);) {
    it = drop(it);
  }
}

void Watch::Log(std::string_view line) const {
  if (o_.Logf) {
    o_.Logf(line);
  } else {
    core::Log(core::kWarning, line);
  }
}

void Watch::Emit(Change::Kind what, const std::string& path,
                 const std::string& old_path) {
  auto now = std::chrono::steady_clock::now();
  last_ = now;
  // The root covers every change until the batch is handed out.
  if (!batch_.empty() && batch_.front().What == Change::kRoot) return;
  if (what == Change::kRoot) {
    batch_.clear();
    in_batch_.clear();
  }
  auto add = [&](Change c) {
    std::string key = std::to_string(c.What) + c.OldPath + '\0' + c.Path;
    if (!in_batch_.insert(key).second) return;
    if (batch_.empty()) first_ = now;
    batch_.push_back(std::move(c));
  };
  if (what == Change::kRoot) {
    add({Change::kRoot, root_, {}});
  } else if (o_.HintsOnly) {
    // The folder in which the change happened.
    auto folder = [&](const std::string& p) {
      return p == root_ ? root_ : core::Dir(p);
    };
    if (!old_path.empty()) add({Change::kChanged, folder(old_path), {}});
    add({Change::kChanged, folder(path), {}});
  } else {
    add({what, path, old_path});
  }
  if (batch_.size() > o_.MaxEntries) {
    batch_.clear();
    in_batch_.clear();
    add({Change::kRoot, root_, {}});
  }
}

void Watch::ReadEvents() {
  alignas(inotify_event) char buf[64 * 1024];
  // The old path of a rename, by cookie, until its other half comes.
  std::vector<std::pair<uint32_t, std::string>> moved_from;
  for (;;) {
    ssize_t n = ::read(fd_.get(), buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + e->len;
      if (e->mask & IN_Q_OVERFLOW) {
        Emit(Change::kRoot, root_);
        continue;
      }
      auto dir_it = by_wd_.find(e->wd);
      if (dir_it == by_wd_.end()) continue;
      const std::string dir = dir_it->second;
      std::string name = e->len > 0 ? std::string(e->name) : std::string();
      std::string path = name.empty() ? dir : core::Join(dir, name);
      bool folder = (e->mask & IN_ISDIR) != 0;
      bool enter = folder && o_.Recursive && !(o_.Skip && o_.Skip(name));
      if (e->mask & IN_IGNORED) {
        by_path_.erase(dir);
        by_wd_.erase(e->wd);
        if (e->wd == root_wd_) ended_ = true;
        continue;
      }
      if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        // Other folders are reported by their parents.
        if (e->wd == root_wd_) ended_ = true;
        continue;
      }
      if (e->mask & IN_MOVED_FROM) {
        if (folder) DropTree(path);
        moved_from.emplace_back(e->cookie, path);
        continue;
      }
      if (e->mask & IN_MOVED_TO) {
        auto from = std::find_if(moved_from.begin(), moved_from.end(),
                                 [&](const auto& m) { return m.first == e->cookie; });
        if (from != moved_from.end()) {
          Emit(Change::kRenamed, path, from->second);
          moved_from.erase(from);
        } else {
          Emit(Change::kChanged, path);
        }
      } else if (e->mask & IN_DELETE) {
        if (folder) DropTree(path);
        Emit(Change::kRemoved, path);
      } else {
        Emit(Change::kChanged, path);
      }
      if (enter && (e->mask & (IN_CREATE | IN_MOVED_TO))) {
        // What arrived in the folder before its watch began is reported too.
        if (auto added = AddTree(path, true); !added) {
          Log(core::Sprintf("fswatch: %s: %s", root_, added.error().Message()));
          ended_ = true;
        }
      }
    }
  }
  // A rename whose other half lies outside the watched tree is a removal.
  for (const auto& [cookie, old_path] : moved_from) {
    Emit(Change::kRemoved, old_path);
  }
}

std::optional<std::vector<Change>> Watch::Next(const core::Context& ctx) {
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (!batch_.empty() &&
        (ended_ || now >= last_ + o_.Debounce || now >= first_ + o_.Longest)) {
      std::vector<Change> out = std::move(batch_);
      batch_.clear();
      in_batch_.clear();
      return out;
    }
    if (ended_ || ctx.Done()) return std::nullopt;
    std::optional<std::chrono::milliseconds> timeout;
    if (!batch_.empty()) {
      auto due = std::min(last_ + o_.Debounce, first_ + o_.Longest);
      timeout = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    }
    switch (WaitFor(fd_.get(), POLLIN, ctx, timeout)) {
      case Waited::kReady:
        ReadEvents();
        break;
      case Waited::kTimeout:
        break;
      case Waited::kDone:
        return std::nullopt;
      case Waited::kFailed:
        Log(core::Sprintf("fswatch: %s: polling failed: %s", root_,
                          std::strerror(errno)));
        ended_ = true;
        break;
    }
  }
}

core::Result<std::unique_ptr<Mounts>> Mounts::Open() {
  core::UniqueFD fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return core::Fail(core::Errorf("fswatch: mounts: %s", std::strerror(errno)));
  }
  std::unique_ptr<Mounts> m(new Mounts(std::move(fd)));
  m->Drain();
  return m;
}

// Reading the table to its end marks the current state as seen.
void Mounts::Drain() {
  char buf[16 * 1024];
  ::lseek(fd_.get(), 0, SEEK_SET);
  while (::read(fd_.get(), buf, sizeof buf) > 0) {
  }
}

bool Mounts::Next(const core::Context& ctx) {
  switch (WaitFor(fd_.get(), POLLPRI, ctx, std::nullopt)) {
    case Waited::kReady:
      Drain();
      return true;
    default:
      return false;
  }
}

}  // namespace lumbra::fswatch
