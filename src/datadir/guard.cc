#include "datadir/guard.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/paths.h"
#include "datadir/folders.h"
#include "datadir/skip.h"
#include "datadir/walk.h"

namespace lumbra::datadir {
namespace {

struct Protected {
  std::string path;
  std::string_view what;
};

// The path with every link resolved, or "" when it cannot be.
std::string Real(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string out(real);
  ::free(real);
  return out;
}

// The path as written (cleaned) and, when different, with links resolved.
std::vector<std::string> Forms(std::string_view path) {
  std::vector<std::string> forms = {core::CleanPath(path)};
  std::string real = Real(forms[0]);
  if (!real.empty() && real != forms[0]) forms.push_back(real);
  return forms;
}

core::Error Refusal(std::string message) {
  return core::Error(std::move(message)).WithCause(ErrNotData);
}

// Fails when folder is one of the protected folders or holds one.
core::Result<void> CheckAgainst(std::string_view folder,
                                const std::vector<Protected>& roots) {
  for (const std::string& form : Forms(folder)) {
    for (const Protected& root : roots) {
      if (root.path.empty()) continue;
      for (const std::string& root_form : Forms(root.path)) {
        if (!core::WithinOrSame(form, root_form)) continue;
        if (form == root_form) {
          return core::Fail(
              Refusal(core::Sprintf("%s is %s", folder, root.what)));
        }
        return core::Fail(Refusal(
            core::Sprintf("%s holds %s %s", folder, root.what, root.path)));
      }
    }
  }
  return {};
}

// True when every entry at the top of folder is in source or may be in a new
// data folder.
bool TopIsFrom(std::string_view folder, std::string_view source) {
  struct Closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  const std::string dir_path = core::CleanPath(folder);
  const std::string source_base = core::CleanPath(source) + "/";
  std::unique_ptr<DIR, Closer> dir(::opendir(dir_path.c_str()));
  if (!dir) return false;
  while (struct dirent* d = ::readdir(dir.get())) {
    std::string_view name = d->d_name;
    if (name == "." || name == ".." || name == ".DS_Store") continue;
    if (SkipData(name, false)) continue;
    if (!core::Exists(source_base + std::string(name))) return false;
  }
  return true;
}

// True when a regular file of folder has a twin in source: same relative
// path, size and modification time.
bool SharesACopiedFile(std::string_view folder, std::string_view source) {
  const std::string source_base = core::CleanPath(source) + "/";
  bool found = false;
  (void)Walk(folder, [&](const WalkEntry& e) -> core::Result<WalkStep> {
    if (e.error || e.kind != EntryKind::kFile) return WalkStep::kGo;
    WalkEntry twin = StatEntry(source_base + e.rel);
    if (!twin.error && twin.kind == EntryKind::kFile && twin.size == e.size &&
        twin.mtime.tv_sec == e.mtime.tv_sec &&
        twin.mtime.tv_nsec == e.mtime.tv_nsec) {
      found = true;
      return core::Fail("found");  // ends the walk
    }
    return WalkStep::kGo;
  });
  return found;
}

}  // namespace

const core::Error ErrNotData =
    core::Error::Sentinel("not a folder of Lumbra's data");

core::Result<void> CheckNotShared(std::string_view folder) {
  if (folder.empty() || folder.front() != '/') {
    return core::Fail(
        Refusal(core::Sprintf("%q is not an absolute path", folder)));
  }
  return CheckAgainst(folder, {{"/", "the root folder"},
                               {UserHome(), "the user's home folder"},
                               {AccountHome(), "the user's home folder"},
                               {UserDataRoot(), "the user's data folder"},
                               {UserCacheRoot(), "the user's cache folder"}});
}

core::Result<void> CheckNotAbove(std::string_view folder,
                                 std::string_view home) {
  return CheckAgainst(folder,
                      {{std::string(home), "the application's home folder"}});
}

bool WithinOrSameReal(std::string_view folder, std::string_view path) {
  for (const std::string& f : Forms(folder)) {
    for (const std::string& p : Forms(path)) {
      if (core::WithinOrSame(f, p)) return true;
    }
  }
  return false;
}

bool IsDataFolder(std::string_view folder) {
  static constexpr std::array<std::string_view, 6> kMarks = {
      "kov.db",        "kov.db-wal", "kov.db-shm",
      "location.json", "move.json",  "reset.json"};
  const std::string base = core::CleanPath(folder) + "/";
  for (std::string_view mark : kMarks) {
    struct stat st;
    if (::lstat((base + std::string(mark)).c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
      return true;
    }
  }
  return false;
}

bool IsCopyOf(std::string_view folder, std::string_view source) {
  return TopIsFrom(folder, source) || SharesACopiedFile(folder, source);
}

}  // namespace lumbra::datadir
