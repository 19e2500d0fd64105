#include "library/upkeep/restore.h"
#include "library/upkeep/restore_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "atomicfile/errors.h"
#include "atomicfile/file.h"
#include "atomicfile/read.h"
#include "core/format.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/library_internal.h"
#include "library/upkeep/backup.h"
#include "library/upkeep/backup_internal.h"
#include "library/model/clone.h"
#include "library/model/clone_internal.h"
#include "library/copydb.h"
#include "library/copydb_internal.h"
#include "library/model/errors.h"
#include "library/model/errors_internal.h"
#include "library/model/disk_ops_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {

namespace {

core::Error notABackup(std::string_view path) {
  return core::Errorf("library: %s is not a backup of this library: %w", path,
                      core::ErrInvalidRequest);
}

// The items neither in the Trash nor archived.
core::Result<int64_t> liveItems(const core::Context& ctx, Library& lib) {
  auto rows = internal::Reader(lib, ctx).Query(
      ctx,
      "SELECT COUNT(*) FROM items WHERE deleted_at "
      "IS NULL AND archived_at = 0");
  if (!rows) return core::Fail(rows.error());
  if (rows->rows.empty() || rows->rows.front().empty()) return 0;
  return store::sqlitedb::AsInt(rows->rows.front().front());
}

// The folders of <lib>/items (not beginning with ".") that hold an item.json
// and whose name is no id of the library's database.
int64_t unindexed(const core::Context& ctx, Library& lib) {
  std::set<std::string> ids;
  auto read = internal::Reader(lib, ctx).QueryEach(
      ctx, "SELECT id FROM items", {},
      [&](const store::sqlitedb::Row& row) -> core::Result<void> {
        ids.insert(row.Text(0));
        return {};
      });
  if (!read) ids.clear();  // counted as if the database knew none

  const std::string items = lib.Dir() + "/items";
  DIR* d = ::opendir(items.c_str());
  if (d == nullptr) return 0;
  int64_t n = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.empty() || name.front() == '.' || ids.contains(name)) continue;
    struct stat st;
    std::string folder = items + "/" + name;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (core::Exists(folder + "/item.json")) ++n;
  }
  ::closedir(d);
  return n;
}

// Copies the bytes of the regular file source into the new file target
// (mode 0644), which must not exist. A link at source is not followed. On
// failure target may be left for the caller to remove.
core::Result<void> copyInto(const std::string& source,
                            const std::string& target,
                            const std::function<void(int64_t)>& progress) {
  auto fd = atomicfile::OpenRegular(source, /*no_follow=*/true);
  if (!fd) return core::Fail(fd.error());
  atomicfile::File in(*fd, source);
  int out_fd =
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out_fd < 0) {
    return core::Fail(atomicfile::PathError("create", target, errno));
  }
  atomicfile::File out(out_fd, target);
  if (auto r = copyBytes(core::Context::Background(), in.Fd(), source, out,
                         progress);
      !r) {
    return r;
  }
  return out.Close();
}

std::optional<core::Error> join2(const core::Error& a,
                                 const std::optional<core::Error>& b) {
  if (!b) return a;
  return joinErrors({a, *b});
}

}  // namespace

core::Result<void> putIndex(std::string_view folder, std::string_view file,
                            const DiskOps& ops) {
  DiskOps all = withRealCalls(ops);
  const std::string dir(folder);
  const std::string db = dir + "/" + std::string(kDBName);
  const std::string source(file);
  const std::string temp = tempBeside(db);

  core::Result<void> made = all.clone(source, temp);
  if (!made) {
    ::unlink(temp.c_str());  // whatever a failed clone left
    made = copyInto(source, temp, all.progress);
  }
  std::optional<core::Error> failure;
  if (!made) {
    failure = made.error();
  } else if (::chmod(temp.c_str(), 0644) != 0) {
    failure = atomicfile::PathError("chmod", temp, errno);
  } else if (auto r = syncFile(temp); !r) {
    failure = r.error();
  } else {
    // Only now that the whole copy is on disk do the log, its index and any
    // rollback journal of the database it replaces go: a copy that fails
    // leaves that database as it was, with its log.
    ::unlink((db + "-wal").c_str());
    ::unlink((db + "-shm").c_str());
    ::unlink((db + "-journal").c_str());
    if (::rename(temp.c_str(), db.c_str()) != 0) {
      failure = atomicfile::PathError("rename", temp, errno);
    }
  }
  if (failure) {
    ::unlink(temp.c_str());
    return core::Fail(*failure);
  }
  return {};
}

RestoreResult restoreBackup(const core::Context& ctx,
                            std::shared_ptr<Library> lib, std::string_view path,
                            const RestoreHost& host, const DiskOps& ops) {
  const std::string dir = lib->Dir();
  const std::string backup = dir + "/" + std::string(kBackupDir);
  const std::string source(path);
  if (core::Dir(source) != backup || !isBackupName(core::Base(source))) {
    return {.Err = notABackup(path)};
  }
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0) {
    return {.Err = atomicfile::PathError("stat", source, errno)};
  }
  // A link placed among the backups would bring another file in.
  if (!S_ISREG(st.st_mode)) return {.Err = notABackup(path)};

  core::Time now = host.now ? host.now() : std::chrono::system_clock::now();
  // Two restores within one second must not save over each other: the
  // first save holds the database from before both.
  RestoreReport report{.Saved =
                           core::FreeName(backup + "/" + restoreSaveName(now))};
  if (auto r = copyDB(*lib, ctx, report.Saved, ops); !r) {
    return {.Report = report,
            .Err = core::Errorf(
                "library: saving the index before the restore: %w", r.error())};
  }
  if (auto r = pruneRestoreSaves(backup, report.Saved); !r) {
    core::Log(core::kWarning,
              core::Sprintf("library: removing old indexes saved before "
                            "restores: %v",
                            r.error()));
  }

  if (host.release) host.release();
  (void)lib->Close();
  lib.reset();

  // The library is closed now: whatever the caller's context does, it is
  // opened again.
  const core::Context bg = core::Context::Background();
  auto use =
      [&](std::shared_ptr<Library> opened) -> std::optional<core::Error> {
    if (!host.use) return std::nullopt;
    if (auto r = host.use(std::move(opened)); !r) return r.error();
    return std::nullopt;
  };

  std::optional<core::Error> failure;
  if (auto r = putIndex(dir, source, ops); !r) {
    failure = r.error();
  } else if (auto opened = Open(bg, dir, host.options); !opened) {
    failure = opened.error();
  } else {
    auto counted =
        host.count ? host.count(bg, **opened) : liveItems(bg, **opened);
    if (counted) {
      report.Items = *counted;
    } else {
      core::Log(core::kWarning,
                core::Sprintf("library %s: counting the restored items: %v",
                              dir, counted.error()));
    }
    report.Unindexed = unindexed(bg, **opened);
    return {.Report = report, .Err = use(*opened)};
  }

  // The backup did not take: the save goes back in its place.
  core::Error first = core::Errorf("library: the backup: %w", *failure);
  RestoreReport back{.Saved = report.Saved};
  if (auto r = putIndex(dir, report.Saved, ops); !r) {
    return {.Report = back, .Err = joinErrors({first, r.error()})};
  }
  auto reopened = Open(bg, dir, host.options);
  if (!reopened) {
    return {.Report = back, .Err = joinErrors({first, reopened.error()})};
  }
  return {.Report = back, .Err = join2(first, use(*reopened))};
}

}  // namespace lumbra::library
