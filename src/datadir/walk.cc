#include "datadir/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "atomicfile/errors.h"

namespace lumbra::datadir {
namespace {

std::string Join(const std::string& folder, std::string_view name) {
  if (!folder.empty() && folder.back() == '/')
    return folder + std::string(name);
  return folder + "/" + std::string(name);
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

void Fill(WalkEntry& e, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) {
    e.kind = EntryKind::kFolder;
  } else if (S_ISREG(st.st_mode)) {
    e.kind = EntryKind::kFile;
  } else if (S_ISLNK(st.st_mode)) {
    e.kind = EntryKind::kLink;
  } else {
    e.kind = EntryKind::kOther;
  }
  e.size = static_cast<int64_t>(st.st_size);
  e.mtime = st.st_mtim;
  e.mode = st.st_mode;
}

void SetError(WalkEntry& e, std::string op, int code) {
  e.error = atomicfile::PathError(op, e.path, code);
  e.op = std::move(op);
  e.code = code;
}

WalkEntry Stat(const std::string& path, bool follow) {
  WalkEntry e;
  e.path = path;
  struct stat st;
  int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) {
    SetError(e, follow ? "stat" : "lstat", errno);
  } else {
    Fill(e, st);
  }
  return e;
}

// The names in the folder, sorted; errno of the failure otherwise.
std::vector<std::string> List(const std::string& path, int& code) {
  code = 0;
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) {
    code = errno;
    return names;
  }
  for (;;) {
    errno = 0;
    struct dirent* d = ::readdir(dir.get());
    if (d == nullptr) {
      code = errno;
      break;
    }
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

core::Result<void> WalkFolder(const WalkEntry& folder, const WalkFunc& visit) {
  int code = 0;
  std::vector<std::string> names = List(folder.path, code);
  if (code != 0) {
    WalkEntry failed = folder;
    SetError(failed, "open", code);
    auto step = visit(failed);
    if (!step) return core::Fail(step.error());
    // What was read before the failure is still walked.
  }
  for (const std::string& name : names) {
    WalkEntry e = Stat(Join(folder.path, name), false);
    e.rel = folder.rel.empty() ? name : folder.rel + "/" + name;
    auto step = visit(e);
    if (!step) return core::Fail(step.error());
    if (!e.error && e.kind == EntryKind::kFolder && *step == WalkStep::kGo) {
      if (auto r = WalkFolder(e, visit); !r) return r;
    }
  }
  return {};
}

}  // namespace

WalkEntry StatEntry(const std::string& path) { return Stat(path, false); }

core::Result<void> Walk(std::string_view root, const WalkFunc& visit) {
  std::string top(root);
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  WalkEntry e = Stat(top, true);
  auto step = visit(e);
  if (!step) return core::Fail(step.error());
  if (e.error || e.kind != EntryKind::kFolder || *step == WalkStep::kSkip) {
    return {};
  }
  return WalkFolder(e, visit);
}

}  // namespace lumbra::datadir
