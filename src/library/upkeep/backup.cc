#include "library/upkeep/backup.h"
#include "library/upkeep/backup_internal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>

#include "atomicfile/errors.h"
#include "atomicfile/mkdir_all.h"
#include "core/paths.h"
#include "core/format.h"
#include "library/copydb.h"
#include "library/copydb_internal.h"
#include "library/library_internal.h"
#include "library/model/errors.h"
#include "library/model/errors_internal.h"
#include "library/library.h"

namespace lumbra::library {

namespace {

std::tm localTime(core::Time t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  return tm;
}

bool endsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// The names in folder for which keep says yes. A failure to open or read
// the folder comes back as it is.
core::Result<std::vector<std::string>> listNames(
    const std::string& folder,
    const std::function<bool(const std::string& name)>& keep) {
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) {
    return core::Fail(atomicfile::PathError("open", folder, errno));
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && keep(name)) names.push_back(name);
    errno = 0;
  }
  int code = errno;
  ::closedir(d);
  if (code != 0) return core::Fail(atomicfile::PathError("read", folder, code));
  return names;
}

// Removes folder/name for each name; the failures joined.
core::Result<void> removeAll(const std::string& folder,
                             const std::vector<std::string>& names) {
  std::vector<core::Error> errors;
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    if (::unlink(path.c_str()) != 0) {
      errors.push_back(atomicfile::PathError("remove", path, errno));
    }
  }
  if (auto joined = joinErrors(errors)) return core::Fail(*joined);
  return {};
}

}  // namespace

std::string localDate(core::Time t) {
  std::tm tm = localTime(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::string localStamp(core::Time t) {
  std::tm tm = localTime(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string backupName(const Library& lib) {
  return "kov-" + localDate(internal::Now(lib)) + ".db";
}

std::string restoreSaveName(core::Time t) {
  return std::string(kRestoreSavePrefix) + localStamp(t) + ".db";
}

bool isBackupName(std::string_view name) {
  return name.size() > 4 && name.starts_with(kBackupPrefix) &&
         endsWith(name, ".db");
}

BackupResult Backup(Library& lib, const core::Context& ctx, bool force,
                    const DiskOps& ops) {
  const std::string folder = lib.Dir() + "/" + std::string(kBackupDir);
  if (auto r = atomicfile::MkdirAll(folder, 0755); !r) {
    return BackupResult{.Err = r.error()};
  }
  std::string path = folder + "/" + backupName(lib);
  if (!force && core::Exists(path)) {
    return BackupResult{.Path = path};  // at most one daily backup a day
  }
  if (auto r = copyDB(lib, ctx, path, ops); !r) {
    return BackupResult{.Err = core::Errorf("library: backup: %w", r.error())};
  }
  BackupResult out{.Path = std::move(path), .Made = true};
  if (auto r = pruneBackups(folder, out.Path); !r) out.Err = r.error();
  return out;
}

core::Result<std::vector<std::string>> Backups(const Library& lib) {
  const std::string folder = lib.Dir() + "/" + std::string(kBackupDir);
  auto names = backupNames(folder);
  if (!names) return core::Fail(names.error());
  std::vector<std::string> paths;
  paths.reserve(names->size());
  for (const std::string& name : *names) paths.push_back(folder + "/" + name);
  return paths;
}

std::optional<core::Time> backupDate(std::string_view name) {
  if (!name.starts_with("kov-") || !name.ends_with(".db")) return std::nullopt;
  std::string_view date = name.substr(4, name.size() - 7);
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') {
    return std::nullopt;
  }
  int year = 0, month = 0, day = 0;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (date[i] < '0' || date[i] > '9') return std::nullopt;
  }
  year = std::stoi(std::string(date.substr(0, 4)));
  month = std::stoi(std::string(date.substr(5, 2)));
  day = std::stoi(std::string(date.substr(8, 2)));
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  // mktime moves a day past its month's end into the next month.
  if (t == static_cast<std::time_t>(-1) || tm.tm_mday != day ||
      tm.tm_mon != month - 1) {
    return std::nullopt;
  }
  return std::chrono::system_clock::from_time_t(t);
}

core::Result<std::vector<BackupFile>> BackupFiles(const Library& lib) {
  auto paths = Backups(lib);
  if (!paths) {
    if (core::Is(paths.error(), core::ErrNotFound)) {
      return std::vector<BackupFile>{};
    }
    return core::Fail(paths.error());
  }
  std::vector<BackupFile> out;
  for (const std::string& path : *paths) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    auto date = backupDate(core::Base(path));
    if (!date) continue;
    out.push_back({.Path = path,
                   .Date = *date,
                   .Size = static_cast<int64_t>(st.st_size)});
  }
  return out;
}

core::Result<std::vector<std::string>> backupNames(std::string_view folder) {
  auto names = listNames(std::string(folder), [](const std::string& name) {
    return isBackupName(name);
  });
  if (!names) return names;
  std::sort(names->begin(), names->end(), std::greater<>());
  return names;
}

core::Result<void> pruneBackups(std::string_view folder,
                                std::string_view spare) {
  const std::string dir(folder);
  auto names = backupNames(dir);
  if (!names) return core::Fail(names.error());
  std::vector<std::string> gone;
  for (size_t i = kBackupsKept; i < names->size(); ++i) {
    if (dir + "/" + (*names)[i] != spare) gone.push_back((*names)[i]);
  }
  return removeAll(dir, gone);
}

core::Result<void> pruneRestoreSaves(std::string_view folder,
                                     std::string_view spare) {
  const std::string dir(folder);
  auto names = listNames(dir, [&](const std::string& name) {
    if (name.size() <= 18 || !name.starts_with(kRestoreSavePrefix) ||
        !endsWith(name, ".db")) {
      return false;
    }
    struct stat st;
    std::string path = dir + "/" + name;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  });
  if (!names) return core::Fail(names.error());
  std::sort(names->begin(), names->end(), std::greater<>());
  std::vector<std::string> gone;
  for (size_t i = kRestoreSavesKept; i < names->size(); ++i) {
    if (dir + "/" + (*names)[i] != spare) gone.push_back((*names)[i]);
  }
  return removeAll(dir, gone);
}

}  // namespace lumbra::library
