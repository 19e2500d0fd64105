// Staging of imported files (PrepareImport) and the removal of what was
// staged and never added (DiscardPrepared).
#include "library/ingest/import_items.h"
#include "library/ingest/import_items_internal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>

#include "atomicfile/errors.h"
#include "atomicfile/mkdir_all.h"
#include "core/format.h"
#include "core/id.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "library/catalogue/item_rows.h"
#include "library/intents_internal.h"
#include "library/item_files.h"
#include "library/item_files_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/hash.h"
#include "library/model/kinds.h"
#include "library/model/kinds_internal.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The change records of files staged beside existing items' files, by
// library folder, item id and relative name.
struct StagedRecords {
  std::mutex mu;
  std::map<std::string, std::string> paths;
};

StagedRecords& stagedRecords() {
  static StagedRecords* records = new StagedRecords;
  return *records;
}

std::string stagedKey(const Library& lib, std::string_view id,
                      std::string_view rel) {
  return lib.Dir() + '\n' + std::string(id) + '\n' + std::string(rel);
}

core::Time fromTimespec(int64_t sec, int64_t nsec) {
  return core::FromUnixMilli(sec * 1000 + nsec / 1'000'000);
}

// The file's birth time cut to milliseconds; the zero time when the file
// system keeps none.
core::Time stagedBirth(const std::string& path) {
  struct statx stx;
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &stx) != 0) return {};
  if ((stx.stx_mask & STATX_BTIME) == 0) return {};
  return fromTimespec(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
}

void removeTree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// The row's relative path, nullopt when the item has no row.
core::Result<std::optional<std::string>> rowRelPath(Library& lib,
                                                    std::string_view id) {
  auto rows = internal::Writer(lib).Query(
      core::Context::Background(), "SELECT rel_path FROM items WHERE id = ?",
      {sqlitedb::Value(id)});
  if (!rows) return core::Fail(rows.error());
  if (rows->rows.empty()) return std::optional<std::string>();
  return std::optional<std::string>(sqlitedb::AsString(rows->rows[0][0]));
}

// Copies the file into the folder of a new item: the folder is recorded
// before it is made, and removed with its record when the copy fails.
core::Result<StoredCopy> stageNew(Library& lib, const core::Context& ctx,
                                  const std::string& abs, Item& it) {
  std::string dir = lib.ItemDir(it.ID);
  bool made_here = !core::Exists(dir);
  // No row holds the folder yet: should no change take it in before the
  // process ends, the next open removes it.
  if (auto r = internal::PendItems(lib, ctx, {it.ID}); !r) {
    return core::Fail(r.error());
  }
  auto drop = [&] {
    if (!made_here) return;
    removeTree(dir);
    internal::UnpendItems(lib, core::Context::Background(), {it.ID});
  };
  if (auto r = atomicfile::MkdirAll(dir, 0755); !r) {
    drop();
    return core::Fail(core::Errorf("import %s: %w", abs, r.error()));
  }
  it.RelPath = storedName(core::Base(abs));
  auto dest = internal::OwnedPath(lib, it.ID, dir + "/" + it.RelPath);
  if (!dest) {
    drop();
    return core::Fail(core::Errorf("import %s: %w", abs, dest.error()));
  }
  if (core::Exists(*dest)) {
    // A folder of a given id may hold files already: none is replaced.
    std::string free = core::FreeName(*dest);
    it.RelPath = core::Base(free);
    *dest = free;
  }
  auto stored = copyInto(ctx, abs, *dest, false);
  if (!stored) {
    drop();
    return core::Fail(core::Errorf("import %s: %w", abs, stored.error()));
  }
  return *stored;
}

// Copies the file beside the file of the existing item under a free name,
// after recording the change: should the process die before a change names
// the new file, the next open removes it; should it die after, the next
// open removes the item's old file.
core::Result<StoredCopy> stageBeside(Library& lib, const core::Context& ctx,
                                     const std::string& abs, const Item& old,
                                     Item& it) {
  std::string dir = lib.ItemDir(it.ID);
  auto dest = internal::OwnedPath(
      lib, it.ID, core::FreeName(dir + "/" + storedName(core::Base(abs))));
  if (!dest) return core::Fail(core::Errorf("import %s: %w", abs, dest.error()));
  it.RelPath = core::Base(*dest);
  Intent intent;
  intent.item = it.ID;
  intent.committed.rel_path = it.RelPath;
  intent.undo.push_back({FileStep::Op::kRemove, *dest, "", 0});
  // A copy cut short leaves its temporary file.
  intent.undo.push_back({FileStep::Op::kRemove, partialPath(*dest), "", 0});
  if (old.Storage == kManaged && !old.RelPath.empty()) {
    auto was = internal::OwnedPath(lib, it.ID, dir + "/" + old.RelPath);
    struct stat st;
    if (was && ::lstat(was->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      intent.after.push_back(
          {FileStep::Op::kRemove, *was, "", static_cast<uint64_t>(st.st_ino)});
    }
  }
  auto recorded = internal::RecordIntent(lib, intent);
  if (!recorded) return core::Fail(recorded.error());
  auto stored = copyInto(ctx, abs, *dest, false);
  if (!stored) {
    internal::DropIntent(*recorded);
    return core::Fail(core::Errorf("import %s: %w", abs, stored.error()));
  }
  keepStaged(lib, it.ID, it.RelPath, *recorded);
  return *stored;
}

}  // namespace

void keepStaged(const Library& lib, std::string_view id, std::string_view rel,
                std::string intent) {
  StagedRecords& s = stagedRecords();
  std::lock_guard lock(s.mu);
  s.paths[stagedKey(lib, id, rel)] = std::move(intent);
}

std::string takeStaged(const Library& lib, std::string_view id,
                       std::string_view rel) {
  StagedRecords& s = stagedRecords();
  std::lock_guard lock(s.mu);
  auto it = s.paths.find(stagedKey(lib, id, rel));
  if (it == s.paths.end()) return "";
  std::string path = std::move(it->second);
  s.paths.erase(it);
  return path;
}

core::Result<PreparedImport> PrepareImport(Library& lib,
                                           const core::Context& ctx,
                                           std::string_view path,
                                           std::string_view storage,
                                           std::string_view id) {
  if (path.find('\0') != std::string_view::npos) {
    return core::Fail(core::Errorf("import %q: a NUL byte in the path: %w",
                                   path, core::ErrInvalidRequest));
  }
  std::error_code ec;
  auto absolute =
      std::filesystem::absolute(std::filesystem::path(std::string(path)), ec);
  if (ec) return core::Fail(core::Errorf("import %s: %s", path, ec.message()));
  std::string abs = core::CleanPath(absolute.string());
  struct stat st;
  if (::stat(abs.c_str(), &st) != 0) {
    return core::Fail(core::Errorf(
        "import %s: %w", abs, atomicfile::PathError("stat", abs, errno)));
  }
  if (!S_ISREG(st.st_mode)) {
    return core::Fail(core::Errorf("import %s: not a regular file: %w", abs,
                                   core::ErrInvalidRequest));
  }
  if (storage != kManaged && storage != kLinked) {
    return core::Fail(core::Errorf("import: storage %q: %w", storage,
                                   core::ErrInvalidRequest));
  }
  if (!id.empty()) {
    if (auto r = sqlitedb::ValidID(id); !r) return core::Fail(r.error());
  }

  auto hash = HashFile(ctx, abs);
  if (!hash) return core::Fail(hash.error());
  std::optional<Item> old;
  if (id.empty()) {
    auto found = ItemByHash(lib, ctx, *hash);
    if (!found) return core::Fail(found.error());
    if (*found) return PreparedImport{std::move(**found), true};
  } else {
    auto held = ItemByID(lib, ctx, id);
    if (held) {
      old = std::move(*held);
    } else if (!core::Is(held.error(), core::ErrNotFound)) {
      return core::Fail(held.error());
    }
  }

  core::Time now = core::ToMilli(internal::Now(lib));
  std::string base = core::Base(abs);
  Detection kind = Detect(abs);
  PreparedImport out;
  Item& it = out.Item;
  it.ID = id.empty() ? core::NewID(now) : std::string(id);
  it.Kind = kind.Kind;
  it.MIME = kind.MIME;
  it.Ext = extOf(base);
  it.FileName = core::ToValidUTF8(base);
  it.Storage = std::string(storage);
  it.Size = st.st_size;
  it.Hash = *hash;
  it.FileCTime = stagedBirth(abs);
  it.FileMTime = fromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  it.Name = importedName("", it.FileName);
  if (storage == kLinked) {
    it.AbsPath = abs;
    auto fp = Fingerprint(abs);
    if (!fp) return core::Fail(fp.error());
    it.Fingerprint = *fp;
    return out;
  }
  auto stored = old ? stageBeside(lib, ctx, abs, *old, it)
                    : stageNew(lib, ctx, abs, it);
  if (!stored) return core::Fail(stored.error());
  // What was stored, should the file have changed since it was hashed.
  it.Hash = stored->Hash;
  it.Size = stored->Size;
  return out;
}

void DiscardPrepared(Library& lib, const Item& item) {
  if (item.Storage != kManaged) return;
  if (!sqlitedb::ValidID(item.ID)) return;
  // Under the library's mutex, so that no change adds the item meanwhile.
  bool removed = false;
  (void)internal::Change(
      lib, core::Context::Background(), 0,
      [&]() -> core::Result<std::vector<std::string>> {
        auto rel = rowRelPath(lib, item.ID);
        if (!rel) return core::Fail(rel.error());
        std::string record = takeStaged(lib, item.ID, item.RelPath);
        if (!*rel) {
          removeItemFiles(lib, item.ID);
          removed = true;
        } else if (!record.empty() && **rel != item.RelPath) {
          // Staged beside the item's file and never taken in.
          auto staged = internal::OwnedPath(
              lib, item.ID, lib.ItemDir(item.ID) + "/" + item.RelPath);
          if (staged) ::unlink(staged->c_str());
        }
        internal::DropIntent(record);
        return std::vector<std::string>();
      });
  // The record that made the next open remove the folder is no longer
  // needed (it takes the mutex itself).
  if (removed) {
    internal::UnpendItems(lib, core::Context::Background(), {item.ID});
  }
}

}  // namespace lumbra::library
