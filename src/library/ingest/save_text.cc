#include "library/ingest/save_text.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "atomicfile/errors.h"
#include "atomicfile/file.h"
#include "atomicfile/mkdir_all.h"
#include "atomicfile/read.h"
#include "atomicfile/write.h"
#include "core/format.h"
#include "core/id.h"
#include "core/paths.h"
#include "library/copydb_internal.h"
#include "library/ingest/save_text_internal.h"
#include "library/ingest/attachments.h"
#include "library/ingest/versions_internal.h"
#include "library/item_files.h"
#include "library/item_files_internal.h"
#include "library/library.h"
#include "library/intents_internal.h"
#include "library/library_internal.h"
#include "library/model/clone.h"
#include "library/model/errors_internal.h"
#include "library/model/hash.h"
#include "library/model/item_reads.h"
#include "library/model/kinds.h"
#include "library/model/kinds_internal.h"
#include "library/model/links_internal.h"
#include "library/model/trust_level.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {


}  // namespace

core::Result<std::string> writablePath(const Library& lib, const Item& item) {
  if (item.InTrash()) {
    return core::Fail(core::Errorf("item %s is in the trash: %w", item.ID,
                                   core::ErrInvalidRequest));
  }
  std::string path;
  if (item.Storage == kLinked) {
    if (lib.Trust() != TrustGranted || !linkedPath(item.AbsPath)) {
      return core::Fail(core::Errorf(
          "library: the file is outside the library, which is not trusted: "
          "%w",
          core::ErrInvalidRequest));
    }
    char* real = ::realpath(item.AbsPath.c_str(), nullptr);
    if (real == nullptr) {
      return core::Fail(atomicfile::PathError("realpath", item.AbsPath, errno));
    }
    path = real;
    ::free(real);
  } else {
    auto owned = internal::OwnedPath(lib, item.ID, lib.FilePath(item));
    if (!owned) return core::Fail(owned.error());
    path = *owned;
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    return core::Fail(atomicfile::PathError("lstat", path, errno));
  }
  if (!S_ISREG(st.st_mode)) {
    return core::Fail(core::Errorf("%s: not a file: %w", core::Base(path),
                                   core::ErrInvalidRequest));
  }
  return path;
}

core::Result<void> writeOver(const std::string& path,
                             std::string_view content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return core::Fail(atomicfile::PathError("open", path, errno));
  atomicfile::File f(fd, path);
  auto wrote = f.Write(content);
  auto synced = wrote ? atomicfile::FullSync(f) : core::Result<void>{};
  auto closed = f.Close();
  if (!wrote) return wrote;
  if (!synced) return synced;
  return closed;
}

core::Result<void> writeInPlace(const std::string& path,
                                std::string_view content) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return core::Fail(atomicfile::PathError("stat", path, errno));
  }
  atomicfile::WriteOptions o;
  o.flush = atomicfile::FullSync;
  o.flush_folder = true;
  o.keep_mode = true;
  return atomicfile::WriteFrom(
      path, 0644, [&](atomicfile::File& f) { return f.Write(content); }, o);
}

core::Result<void> writeFor(const std::string& path, std::string_view content,
                            const Item& item) {
  return item.Storage == kLinked ? writeOver(path, content)
                                 : writeInPlace(path, content);
}

core::Result<void> placeBackFor(const std::string& copy,
                                const std::string& path, const Item& item) {
  auto bytes = atomicfile::ReadSmall(copy, INT64_MAX);
  if (!bytes) return core::Fail(bytes.error());
  return writeFor(path, *bytes, item);
}

core::Result<std::vector<sqlitedb::Statement>> savedStatements(
    const core::Context& ctx, const std::string& path,
    const std::optional<Version>& primary, int64_t next_n, core::Time at,
    const Item& item, const Version& made) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return core::Fail(atomicfile::PathError("stat", path, errno));
  }
  auto hash = HashFile(ctx, path);
  if (!hash) return core::Fail(hash.error());
  Detection kind = Detect(path);
  std::string fingerprint;
  if (item.Storage == kLinked) {
    auto fp = Fingerprint(path);
    if (!fp) return core::Fail(fp.error());
    fingerprint = *fp;
  }
  const int64_t size = static_cast<int64_t>(st.st_size);
  const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 +
                        st.st_mtim.tv_nsec / 1'000'000;
  std::vector<sqlitedb::Statement> sts;
  sts.push_back(insertVersion(item.ID, made));
  if (primary) {
    sts.push_back({"UPDATE versions SET size = ?, hash = ?, mime = ? "
                   "WHERE id = ?",
                   {sqlitedb::Value(size), sqlitedb::Value(*hash),
                    sqlitedb::Value(kind.MIME), sqlitedb::Value(primary->ID)}});
  } else {
    Version edited = originalVersion(item, next_n, "edited", at);
    edited.MIME = kind.MIME;
    edited.Size = size;
    edited.Hash = *hash;
    edited.CreatedAt = at;
    sts.push_back(insertVersion(item.ID, edited));
  }
  sts.push_back(
      {"UPDATE items SET kind = ?, mime = ?, storage = ?, rel_path = ?, "
       "abs_path = ?, file_name = ?, ext = ?, size = ?, hash = ?, "
       "fingerprint = ?, width = ?, height = ?, duration = ?, pages = 0, "
       "missing = 0, updated_at = ? WHERE id = ?",
       {sqlitedb::Value(kind.Kind), sqlitedb::Value(kind.MIME),
        sqlitedb::Value(item.Storage), sqlitedb::Value(item.RelPath),
        sqlitedb::Value(item.AbsPath), sqlitedb::Value(item.FileName),
        sqlitedb::Value(item.Ext), sqlitedb::Value(size),
        sqlitedb::Value(*hash), sqlitedb::Value(fingerprint),
        sqlitedb::Value(item.Width), sqlitedb::Value(item.Height),
        sqlitedb::Value(item.Duration), sqlitedb::Value(core::UnixMilli(at)),
        sqlitedb::Value(item.ID)}});
  sts.push_back({"UPDATE items SET file_mtime = ? WHERE id = ?",
                 {sqlitedb::Value(mtime), sqlitedb::Value(item.ID)}});
  for (auto& s : resetDerived(item.ID)) sts.push_back(std::move(s));
  return sts;
}

core::Result<Version> saveText(Library& lib, const core::Context& ctx,
                               const std::string& path,
                               std::string_view content, const Item& item,
                               std::string* intent) {
  auto vs = versionsOf(internal::Writer(lib), ctx, item);
  if (!vs) return core::Fail(vs.error());
  std::optional<Version> primary;
  int64_t high = 0;
  for (const Version& v : *vs) {
    if (v.Primary) primary = v;
    high = std::max(high, v.N);
  }
  const core::Time at =
      core::FromUnixMilli(core::UnixMilli(internal::Now(lib)));
  const std::string item_path = lib.FilePath(item);

  Version made;
  made.ID = core::NewID(at);
  made.N = high + 1;
  made.Label = vs->empty() ? "original" : "before edit";
  made.Storage = std::string(kManaged);
  made.Ext = extOf(core::Base(item_path));
  made.FileName = versionFileName(made.N, made.Label, made.Ext);
  made.RelPath = "versions/" + made.FileName;
  made.CreatedAt = at;

  std::string dir = core::Join(lib.ItemDir(item.ID), "versions");
  if (auto owned = internal::OwnedPath(lib, item.ID, dir); !owned) {
    return core::Fail(owned.error());
  }
  if (auto r = atomicfile::MkdirAll(dir, 0755); !r) return core::Fail(r.error());
  std::string copy = core::Join(dir, made.FileName);
  struct stat st;
  const bool there = ::lstat(copy.c_str(), &st) == 0;
  if (there || errno != ENOENT) {
    // A file without a row that holds exactly the current content is the
    // copy of a save cut short before it touched the item's file: making it
    // again loses nothing. Anything else may be the only copy of a former
    // text and is never overwritten.
    bool same = false;
    if (there && S_ISREG(st.st_mode)) {
      auto left = HashFile(ctx, copy);
      auto current = HashFile(ctx, path);
      same = left && current && *left == *current;
    }
    if (!same) {
      return core::Fail(core::Errorf("version %s is there already: %w",
                                     made.FileName, core::ErrBusy));
    }
  }
  // Should a kill cut the save short before its commit, the copy takes the
  // file's place again (a linked file gets its bytes back in place).
  Intent undo;
  undo.item = item.ID;
  undo.committed.version = made.ID;
  undo.undo.push_back({item.Storage == kLinked ? FileStep::Op::kCopyBack
                                               : FileStep::Op::kRestore,
                       copy, item.Storage == kLinked ? item.AbsPath : path, 0});
  auto recorded = internal::RecordIntent(lib, undo);
  if (!recorded) return core::Fail(recorded.error());
  *intent = *recorded;
  std::string partial =
      core::Join(dir, std::string(kPartialPrefix) + core::NewID(at));
  if (auto r = CloneFile(ctx, path, partial); !r) return core::Fail(r.error());
  if (auto r = syncFile(partial); !r) {
    ::unlink(partial.c_str());
    return core::Fail(r.error());
  }
  if (::rename(partial.c_str(), copy.c_str()) != 0) {
    core::Error err = atomicfile::PathError("rename", copy, errno);
    ::unlink(partial.c_str());
    return core::Fail(err);
  }
  auto hash = HashFile(ctx, copy);
  if (!hash) {
    ::unlink(copy.c_str());
    return core::Fail(hash.error());
  }
  made.Hash = *hash;
  if (::stat(copy.c_str(), &st) == 0) made.Size = st.st_size;
  made.MIME = Detect(item_path).MIME;

  // Puts the former content back after the file was written; the copy goes
  // only once the item's file holds it again.
  auto restore = [&](const core::Error& first) -> core::Error {
    if (auto back = placeBackFor(copy, path, item); !back) {
      return *joinErrors({first, back.error()});
    }
    ::unlink(copy.c_str());
    return first;
  };
  if (auto wrote = writeFor(path, content, item); !wrote) {
    // A managed file was replaced only by the final rename: it holds its
    // former content. A linked one was overwritten in place.
    if (item.Storage != kLinked) {
      ::unlink(copy.c_str());
      return core::Fail(wrote.error());
    }
    return core::Fail(restore(wrote.error()));
  }
  auto sts = savedStatements(ctx, path, primary, made.N + 1, at, item, made);
  if (!sts) return core::Fail(restore(sts.error()));
  if (auto tx = internal::Writer(lib).Transaction(ctx, *sts); !tx) {
    return core::Fail(
        restore(sqlitedb::Wrap(core::Sprintf("save %s", item.ID), tx.error())));
  }
  return made;
}

core::Result<Version> SaveText(Library& lib, const core::Context& ctx,
                               std::string_view id, std::string_view content,
                               std::string_view opened_hash) {
  // The item's files are another writer's while its attachments lock is
  // held elsewhere; the lock is held for the whole save.
  struct Unlock {
    std::function<void()> fn;
    ~Unlock() { fn(); }
  } files{LockAttachments(lib, id)};
  auto read = ItemOn(internal::Reader(lib, ctx), ctx, id);
  if (!read) return core::Fail(read.error());
  auto first = writablePath(lib, *read);
  if (!first) return core::Fail(first.error());

  Version made;
  Item former;  // the item as the save found it
  bool saved = false;
  internal::DropIntentOnExit intent;
  auto write = [&]() -> core::Result<std::vector<std::string>> {
    auto item = ItemOn(internal::Writer(lib), ctx, id);
    if (!item) return core::Fail(item.error());
    auto path = writablePath(lib, *item);
    if (!path || *path != *first) {
      return core::Fail(core::Errorf("item %s: its file changed meanwhile: %w",
                                     id, core::ErrBusy));
    }
    if (!opened_hash.empty()) {
      auto now = HashFile(ctx, *path);
      if (!now) return core::Fail(now.error());
      if (*now != opened_hash) {
        return core::Fail(
            core::Errorf("library: the file changed since it was opened: %w",
                         core::ErrBusy));
      }
    }
    auto v = saveText(lib, ctx, *path, content, *item, &intent.path);
    if (!v) return core::Fail(v.error());
    made = std::move(*v);
    former = *item;
    saved = true;
    return std::vector<std::string>{std::string(id)};
  };
  auto changed = internal::Change(lib, ctx, changeItems, write);
  if (saved && !changed && !versionRowThere(lib, made.ID)) {
    // The commit itself failed: the former content goes back.
    auto it = ItemOn(internal::Writer(lib), core::Context::Background(), id);
    if (it) {
      std::string copy = core::Join(lib.ItemDir(it->ID), made.RelPath);
      if (placeBackFor(copy, *first, *it)) ::unlink(copy.c_str());
    }
    saved = false;
  }
  if (!saved) return core::Fail(changed.error());
  // The thumbnails of the former content go once the save is committed.
  removeThumb(lib, former);
  publishFile(lib, id);
  if (!changed) return core::Fail(changed.error());
  return made;
}

}  // namespace lumbra::library
