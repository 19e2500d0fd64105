#include "library/model/links.h"
#include "library/model/links_internal.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <tuple>

#include "atomicfile/errors.h"
#include "core/format.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/model/item.h"
#include "library/model/version.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

namespace {

// Entries of a library folder that must never be symbolic links: the
// library does not open with one of them.
constexpr std::string_view kNeverLinks[] = {"items", "kov.db", "kov.db-wal",
                                            "kov.db-shm"};
// Entries that are moved aside when they are symbolic links, and made anew.
constexpr std::string_view kMovedLinks[] = {"thumbs", "backup"};

// Local time as YYYYMMDD-hhmmss.
std::string stamp(core::Time now) {
  std::time_t tt = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool stackID(std::string_view id) {
  if (id.size() != 26) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

}  // namespace

bool localPath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  if (path.front() == '/') return false;
  std::string clean = core::CleanPath(path);
  return clean != ".." && !clean.starts_with("../");
}

bool linkedPath(std::string_view path) {
  return !path.empty() && path.front() == '/' &&
         path.find('\0') == std::string_view::npos;
}

bool isLink(std::string_view path) {
  struct stat st;
  return ::lstat(std::string(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

core::Error notItemFile() {
  return core::Errorf("library: not a file of the item's folder: %w",
                      core::ErrInvalidRequest);
}

core::Result<void> noLinks(std::string_view base, std::string_view path,
                           bool required) {
  std::string root = core::CleanPath(base);
  auto [rel, inside] = core::Rel(root, core::CleanPath(path));
  if (!inside || path.find('\0') != std::string_view::npos) {
    return core::Fail(notItemFile());
  }
  if (rel.empty()) {
    // The base itself: a folder, never a file.
    if (required)
      return core::Fail(
          core::Errorf("%s is not a file: %w", root, notItemFile()));
    return {};
  }
  std::string cur = root;
  size_t start = 0;
  while (start < rel.size()) {
    size_t slash = rel.find('/', start);
    bool last = slash == std::string::npos;
    if (last) slash = rel.size();
    cur += "/" + rel.substr(start, slash - start);
    start = slash + 1;

    struct stat st;
    if (::lstat(cur.c_str(), &st) != 0) {
      int code = errno;
      if (code == ENOENT && last && !required) return {};
      return core::Fail(atomicfile::PathError("lstat", cur, code));
    }
    if (S_ISLNK(st.st_mode)) {
      return core::Fail(
          core::Errorf("%s is a symbolic link: %w", cur, notItemFile()));
    }
    if (last && required && !S_ISREG(st.st_mode)) {
      return core::Fail(
          core::Errorf("%s is not a file: %w", cur, notItemFile()));
    }
  }
  return {};
}

core::Result<std::vector<MovedLink>> checkLinks(std::string_view dir,
                                                core::Time now) {
  std::string folder(dir);
  for (std::string_view name : kNeverLinks) {
    if (isLink(folder + "/" + std::string(name))) {
      return core::Fail(
          core::Errorf("library: %s: %s is a symbolic link, which a library "
                       "may not hold: %w",
                       folder, name, core::ErrInvalidRequest));
    }
  }
  std::vector<MovedLink> moved;
  for (std::string_view name : kMovedLinks) {
    std::string from = folder + "/" + std::string(name);
    if (!isLink(from)) continue;
    std::string to = std::string(name) + ".link-" + stamp(now);
    if (std::rename(from.c_str(), (folder + "/" + to).c_str()) != 0) {
      int code = errno;
      return core::Fail(core::Errorf(
          "library: %s: moving the symbolic link %s aside: %w", folder, name,
          atomicfile::PathError("rename", from, code)));
    }
    core::Log(core::kWarning,
              core::Sprintf("library: %s: %s was a symbolic link: renamed %s "
                            "(what it points to is left alone), a new folder "
                            "made",
                            folder, name, to));
    moved.push_back(MovedLink{.From = std::string(name), .To = std::move(to)});
  }
  return moved;
}

bool validStack(std::string_view stack_id, int64_t stack_pos) {
  return (stack_id.empty() || stackID(stack_id)) && stack_pos <= kMaxStackPos;
}

std::vector<std::string> checkItem(Item& item) {
  std::vector<std::string> dropped;
  if (!store::sqlitedb::ValidID(item.ID)) {
    dropped.push_back("id");
    item.Missing = true;
  }
  if (item.Storage == kLinked) {
    if (!linkedPath(item.AbsPath)) {
      dropped.push_back("absPath");
      item.AbsPath.clear();
      item.Missing = true;
    }
  } else if (!localPath(item.RelPath)) {
    dropped.push_back("relPath");
    item.RelPath.clear();
    item.Missing = true;
  }
  if (!item.Cover.empty() && !localPath(item.Cover)) {
    dropped.push_back("cover");
    item.Cover.clear();
  }
  if (!item.Live.empty() && !localPath(item.Live) && !linkedPath(item.Live)) {
    dropped.push_back("live");
    item.Live.clear();
  }
  if (!validStack(item.StackID, item.StackPos)) {
    dropped.push_back("stack");
    item.StackID.clear();
    item.StackPos = 0;
  }
  if (item.StackID.empty()) item.StackPos = 0;
  return dropped;
}

bool checkVersion(Version& version) {
  if (version.Storage == kLinked) {
    if (linkedPath(version.AbsPath)) return true;
    version.AbsPath.clear();
    return false;
  }
  if (localPath(version.RelPath)) return true;
  version.RelPath.clear();
  return false;
}

void logDropped(std::string_view source, std::string_view item_id,
                const std::vector<std::string>& fields) {
  static std::mutex mu;
  static std::set<std::tuple<std::string, std::string, std::string>> logged;
  for (const std::string& field : fields) {
    {
      std::lock_guard lock(mu);
      if (!logged.emplace(std::string(source), std::string(item_id), field)
               .second) {
        continue;
      }
    }
    core::Log(core::kWarning,
              core::Sprintf("library: item %q in %s: %s names a file it may "
                            "not (outside its folder, or not a path): ignored",
                            item_id, source, field));
  }
}

}  // namespace lumbra::library
