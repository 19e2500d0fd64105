// Creating, opening and closing a library, and its metadata.
#include "store/sqlitedb/open.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "atomicfile/errors.h"
#include "atomicfile/mkdir_all.h"
#include "atomicfile/write.h"
#include "core/format.h"
#include "core/id.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/copydb.h"
#include "library/intents_internal.h"
#include "library/library_internal.h"
#include "library/model/errors.h"
#include "library/model/errors_internal.h"
#include "library/item_files.h"
#include "library/library.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "library/model/schema.h"
#include "library/sidecar/sidecar.h"
#include "library/upgrade_copy.h"
#include "library/upgrade_copy_internal.h"
#include "library/lock_internal.h"
#include "library/model/links_internal.h"
#include "library/repair_record_internal.h"
#include "library/model/meta_internal.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The page caches of the read connections, in MiB.
constexpr int64_t kReaderCacheMiB = 32;
constexpr int64_t kBackCacheMiB = 8;

// The folders made inside a library folder at every open, in this order.
constexpr std::string_view kFolders[] = {"items", "thumbs", "backup"};

// The database file inside a library folder.
constexpr std::string_view kDatabaseFile = "kov.db";

Clock clockOrSystem(const Clock& now) {
  if (now) return now;
  return [] { return std::chrono::system_clock::now(); };
}

// What a folder holds: the regular files that atomic writes killed halfway
// left (atomicfile::IsTempName), and whether anything else is there. A
// missing folder holds nothing.
struct Entries {
  std::vector<std::string> temps;
  bool others = false;
};

core::Result<Entries> readEntries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    int code = errno;
    if (code == ENOENT) return Entries{};
    return core::Fail(atomicfile::PathError("open", dir, code));
  }
  Entries out;
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") {
      errno = 0;
      continue;
    }
    struct stat st;
    if (atomicfile::IsTempName(name) &&
        ::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      out.temps.push_back(std::move(name));
    } else {
      out.others = true;
    }
    errno = 0;
  }
  int code = errno;
  ::closedir(d);
  if (code != 0) return core::Fail(atomicfile::PathError("read", dir, code));
  return out;
}

// Removes the temporary files of dir listed in entries; the failures
// joined.
core::Result<void> removeTemps(const std::string& dir, const Entries& entries) {
  std::vector<core::Error> errors;
  for (const std::string& name : entries.temps) {
    std::string path = dir + "/" + name;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      errors.push_back(atomicfile::PathError("remove", path, errno));
    }
  }
  if (auto joined = joinErrors(errors)) return core::Fail(*joined);
  return {};
}

// Removes what writes killed halfway left in the library folder and in its
// backup folder (never deeper: items/ is the items' own). Only the owner of
// the lock may: another process's writes in progress look the same. A
// failure is logged, never fatal: the open goes on with the files left.
void sweepTemps(const std::string& folder) {
  for (const std::string& dir :
       {folder, folder + "/" + std::string(kBackupDir)}) {
    auto entries = readEntries(dir);
    core::Result<void> removed =
        entries ? removeTemps(dir, *entries) : core::Fail(entries.error());
    if (!removed) {
      core::Log(core::kWarning,
                core::Sprintf("library: removing temporary files left in %s: "
                              "%v",
                              dir, removed.error()));
    } else if (!entries->temps.empty()) {
      core::Log(core::kInfo,
                core::Sprintf("library: %s: removed %d temporary files left "
                              "by interrupted writes",
                              dir, entries->temps.size()));
    }
  }
}

// After a holder that never let go of the lock: removes the temporary and
// partial files its writes left in the item folders (and the folders inside
// them), which no record names. Regular files only; links and folders stay.
void sweepItemTemps(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  size_t removed = 0;
  auto it = fs::recursive_directory_iterator(
      folder + "/items", fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!atomicfile::IsTempName(name) && !name.starts_with(kPartialPrefix)) {
      continue;
    }
    std::error_code kind;
    if (!it->is_symlink(kind) && it->is_regular_file(kind) &&
        fs::remove(it->path(), kind)) {
      ++removed;
    }
  }
  if (ec) {
    core::Log(core::kWarning,
              core::Sprintf("library: looking for files left in %s/items: %s",
                            folder, ec.message()));
  }
  if (removed > 0) {
    core::Log(core::kInfo,
              core::Sprintf("library: %s: removed %d temporary files left in "
                            "item folders by interrupted writes",
                            folder, removed));
  }
}

// The metadata of a closed library is no longer this process's to write:
// another process may hold the lock now.
core::Error closedError() {
  return core::Errorf("library: %w", core::ErrLibraryClosed);
}

core::Error emptyName() {
  return core::Errorf("library: empty name: %w", core::ErrInvalidRequest);
}

}  // namespace

core::Result<std::shared_ptr<Library>> Create(const core::Context& ctx,
                                              std::string_view dir,
                                              std::string_view name,
                                              const Options& options) {
  if (!IsLibraryName(dir)) {
    return core::Fail(
        core::Errorf("library: %s: a library's folder ends in %s: %w", dir,
                     kLibraryExt, core::ErrInvalidRequest));
  }
  std::string cleaned = cleanNameLogged("library", name, kNameLimit);
  if (cleaned.empty()) return core::Fail(emptyName());
  std::string folder(dir);
  // A folder that holds only the temporary files of an earlier Create
  // killed halfway is as good as empty.
  auto entries = readEntries(folder);
  if (!entries) return core::Fail(entries.error());
  if (entries->others) {
    return core::Fail(
        core::Errorf("library: %s: %w", folder, core::ErrAlreadyExists));
  }
  if (auto r = removeTemps(folder, *entries); !r) {
    return core::Fail(core::Errorf("library: %w", r.error()));
  }
  if (auto r = atomicfile::MkdirAll(folder, 0755); !r)
    return core::Fail(r.error());

  core::Time now = clockOrSystem(options.now)();
  Meta meta{
      .Schema = kLayoutSchema,
      .ID = core::NewID(now),
      .Name = std::move(cleaned),
      .CreatedAt = std::chrono::floor<std::chrono::milliseconds>(now),
      .AppVersion = options.app_version,
      .Storage = std::string(kManaged),
  };
  if (auto r = writeMeta(folder, meta); !r) return core::Fail(r.error());
  return Open(ctx, folder, options);
}

core::Result<std::shared_ptr<Library>> Open(const core::Context& ctx,
                                            std::string_view dir,
                                            const Options& options) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(std::string(dir), ec);
  if (ec) {
    return core::Fail(core::Errorf("library: %s: %s", dir, ec.message()));
  }
  std::string folder = core::CleanPath(abs.string());

  auto meta = ReadMeta(folder);
  if (!meta) return core::Fail(meta.error());
  auto lock = acquireLock(folder, meta->Name);
  if (!lock) return core::Fail(lock.error());
  // Read again under the lock: the process that held it until now may have
  // renamed the library on its way out, and a later write of the metadata
  // (id repair, version) must not bring the old name back.
  meta = ReadMeta(folder);
  if (!meta) return core::Fail(meta.error());
  return internal::LibraryAccess::OpenLocked(ctx, folder, std::move(*meta),
                                             std::move(*lock), options);
}

core::Result<std::shared_ptr<Library>> internal::LibraryAccess::OpenLocked(
    const core::Context& ctx, const std::string& folder,
    ::lumbra::library::Meta meta_read, std::unique_ptr<FileLock> lock,
    const Options& options) {
  // Without a lock of its own the library is a repair's new database: the
  // repair holds the lock, its record is there by design, and what earlier
  // writes left is finished later by the open of the repaired library.
  const bool repairing = lock == nullptr;
  auto meta = std::optional<::lumbra::library::Meta>(std::move(meta_read));

  // The locked part: on any failure below, what was opened is closed and the
  // lock (owned by `lock` until the library takes it) is released.
  Clock now = clockOrSystem(options.now);
  auto moved = checkLinks(folder, now());
  if (!moved) return core::Fail(moved.error());
  for (std::string_view name : kFolders) {
    auto r = atomicfile::MkdirAll(folder + "/" + std::string(name), 0755);
    if (!r) return core::Fail(r.error());
  }
  sweepTemps(folder);
  // A repair killed halfway left a database half built: the old one goes
  // back in its place before anything opens it.
  if (!repairing) {
    if (auto r = finishRepair(folder); !r) return core::Fail(r.error());
  }
  // The item folders are swept once the changes a kill cut short are
  // finished: a partial file may be a moved file still to go back.
  const bool crashed = !repairing && lock->crashed();
  if (!sqlitedb::ValidID(meta->ID)) {
    std::string old = meta->ID;
    meta->ID = core::NewID(now());
    core::Log(core::kWarning,
              core::Sprintf("library: %s: id %q is not one a library may have: "
                            "now %s",
                            folder, old, meta->ID));
    if (auto r = writeMeta(folder, *meta); !r) return core::Fail(r.error());
  }

  auto migrations = Migrations();
  if (!migrations)
    return core::Fail(core::Errorf("library: %w", migrations.error()));
  std::string db_path = folder + "/" + std::string(kDatabaseFile);
  auto db =
      sqlitedb::OpenWith(ctx, db_path, *migrations, beforeMigrate(folder));
  if (!db) return core::Fail(core::Errorf("library: %w", db.error()));
  auto reader = sqlitedb::OpenReader(ctx, db_path, kReaderCacheMiB);
  if (!reader) {
    (void)(*db)->Close();
    return core::Fail(core::Errorf("library: %w", reader.error()));
  }
  auto back = sqlitedb::OpenReader(ctx, db_path, kBackCacheMiB);
  if (!back) {
    (void)(*reader)->Close();
    (void)(*db)->Close();
    return core::Fail(core::Errorf("library: %w", back.error()));
  }

  std::shared_ptr<Library> lib(new Library());
  lib->dir_ = folder;
  lib->db_ = std::move(*db);
  lib->reader_ = std::move(*reader);
  lib->back_ = std::move(*back);
  lib->bus_ = options.bus;
  lib->now_ = now;
  lib->live_pair_ = options.live_pair;
  lib->moved_ = std::move(*moved);
  lib->meta_ = std::move(*meta);
  // From here on the library owns the lock: a failure closes the library,
  // which releases it.
  lib->lock_ = std::move(lock);
  auto fail = [&lib](core::Error err) {
    (void)lib->Close();
    return core::Fail(std::move(err));
  };

  if (auto r = lib->unsync_.load(ctx, *lib->db_); !r) {
    return fail(core::Errorf("library: %w", r.error()));
  }
  if (options.trust_of) lib->SetTrust(options.trust_of(*lib));
  lib->sidecars_ = options.sidecars ? options.sidecars(*lib)
                                    : NewSidecars(internal::Writer(*lib));
  if (repairing) return lib;
  internal::FinishIntents(*lib, ctx);
  if (crashed) sweepItemTemps(folder);
  if (options.opened) {
    if (auto r = options.opened(*lib, ctx); !r) return fail(r.error());
  }
  // The version is stored last, so that an open that fails leaves the
  // metadata file as it was.
  if (!options.app_version.empty() &&
      options.app_version != lib->meta_.AppVersion) {
    ::lumbra::library::Meta updated = lib->meta_;
    updated.AppVersion = options.app_version;
    if (auto r = writeMeta(folder, updated); !r) return fail(r.error());
    lib->meta_ = std::move(updated);
  }
  // Sidecars that could not be written before the library was last closed,
  // and the writes a kill cut short.
  (void)lib->resyncAll(ctx);
  return lib;
}

Library::~Library() { (void)Close(); }

core::Result<void> Library::closeDB() {
  std::vector<core::Error> errors;
  for (auto* conn : {&back_, &reader_, &db_}) {
    if (*conn == nullptr) continue;
    if (auto r = (*conn)->Close(); !r) errors.push_back(r.error());
  }
  if (auto joined = joinErrors(errors)) return core::Fail(*joined);
  return {};
}

core::Result<void> Library::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return {};
  closed_ = true;
  auto r = closeDB();
  if (lock_ != nullptr) lock_->release();
  return r;
}

::lumbra::library::Meta Library::Meta() const {
  std::lock_guard lock(mu_);
  return meta_;
}

std::string Library::ID() const { return Meta().ID; }

std::string Library::Name() const { return Meta().Name; }

core::Result<void> Library::SetName(std::string_view name) {
  std::string cleaned = cleanNameLogged("library", name, kNameLimit);
  if (cleaned.empty()) return core::Fail(emptyName());
  std::lock_guard lock(mu_);
  if (closed_) return core::Fail(closedError());
  ::lumbra::library::Meta updated = meta_;
  updated.Name = std::move(cleaned);
  if (auto r = writeMeta(dir_, updated); !r) return r;
  meta_ = std::move(updated);
  return {};
}

core::Result<void> Library::SetDefaultStorage(std::string_view storage) {
  if (storage != kManaged && storage != kLinked) {
    return core::Fail(core::Errorf("library: storage %q: %w", storage,
                                   core::ErrInvalidRequest));
  }
  std::lock_guard lock(mu_);
  if (closed_) return core::Fail(closedError());
  ::lumbra::library::Meta updated = meta_;
  updated.Storage = std::string(storage);
  if (auto r = writeMeta(dir_, updated); !r) return r;
  meta_ = std::move(updated);
  return {};
}

}  // namespace lumbra::library
