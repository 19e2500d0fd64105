#include "library/ingest/replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "atomicfile/errors.h"
#include "core/format.h"
#include "core/id.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/intents_internal.h"
#include "library/library_internal.h"
#include "library/model/clone.h"
#include "library/model/events.h"
#include "library/model/hash.h"
#include "library/item_files.h"
#include "library/item_files_internal.h"
#include "library/catalogue/item_rows.h"
#include "library/model/kinds.h"
#include "library/model/kinds_internal.h"
#include "library/library.h"
#include "library/model/links.h"
#include "library/model/links_internal.h"
#include "library/model/item_reads.h"
#include "library/model/item_row_internal.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "core/strings.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

std::pair<std::string, std::string> splitPath(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// The old base name with the new file's extension, in lower case; the bare
// stem when the new file has none.
std::string replacedName(const std::string& old_base,
                         std::string_view new_path) {
  size_t dot = old_base.rfind('.');
  std::string stem =
      dot == std::string::npos || dot == 0 ? old_base : old_base.substr(0, dot);
  std::string ext = extOf(new_path);
  return ext.empty() ? stem : stem + "." + ext;
}

// The item's own file, which the replacement may touch.
core::Result<std::string> ownFile(const Library& lib, const Item& item) {
  if (item.Storage == kLinked) {
    if (!linkedPath(item.AbsPath) || lib.Trust() != TrustGranted) {
      return core::Fail(core::Errorf("replace %s: %w", item.ID, notItemFile()));
    }
    return item.AbsPath;
  }
  auto owned = internal::OwnedPath(lib, item.ID, lib.FilePath(item));
  if (!owned)
    return core::Fail(core::Errorf("replace %s: %w", item.ID, owned.error()));
  return *owned;
}

// The old file set aside while its replacement takes its name. It is set
// aside as a second (hard) link, so that the item's path always names a
// file: the old one until the new one is renamed over it. A volume without
// hard links gets a plain move instead.
struct Aside {
  std::string dir;      // the ".replaced-" folder; empty when nothing is aside
  std::string file;     // the old file inside it
  bool linked = false;  // the old file was linked aside, not moved

  // Sets the old file at `current` aside into `folder`.
  core::Result<void> take(const std::string& current, const std::string& folder,
                          const std::string& base) {
    if (::mkdir(folder.c_str(), 0700) != 0) {
      return core::Fail(atomicfile::PathError("mkdir", folder, errno));
    }
    dir = folder;
    file = dir + "/" + base;
    linked = ::link(current.c_str(), file.c_str()) == 0;
    if (!linked && ::rename(current.c_str(), file.c_str()) != 0) {
      core::Error err = atomicfile::PathError("rename", current, errno);
      ::rmdir(dir.c_str());
      dir.clear();
      return core::Fail(err);
    }
    return {};
  }

  // The new file never took the old one's name: drop the second link, or
  // move the old file back.
  void release(const std::string& current) {
    if (dir.empty()) return;
    if (linked) {
      ::unlink(file.c_str());
    } else {
      ::rename(file.c_str(), current.c_str());
    }
    ::rmdir(dir.c_str());
    dir.clear();
  }

  // The new file at `current` must go back to `staged`. When it took the
  // old one's name, it is linked there first (so the item's path never goes
  // empty) and the old file is renamed back over it.
  void restore(const std::string& current, const std::string& staged) {
    if (dir.empty()) {
      ::rename(current.c_str(), staged.c_str());
      return;
    }
    if (::link(current.c_str(), staged.c_str()) != 0) {
      ::rename(current.c_str(), staged.c_str());
    }
    ::rename(file.c_str(), current.c_str());
    ::rmdir(dir.c_str());
    dir.clear();
  }
};

}  // namespace

core::Result<void> ReplaceFile(Library& lib, const core::Context& ctx,
                               std::string_view id, std::string_view path,
                               const TrashFunc& trash,
                               const VersionOptions& opts) {
  if (!trash)
    return core::Fail(core::Error("library: replacing a file needs the trash"));
  if (path.find('\0') != std::string_view::npos) {
    return core::Fail(core::Errorf("replace %s: a NUL byte in the path: %w", id,
                                   core::ErrInvalidRequest));
  }
  auto it = ItemOn(internal::Writer(lib), ctx, id);
  if (!it) return core::Fail(it.error());
  auto current = ownFile(lib, *it);
  if (!current) return core::Fail(current.error());
  auto [dir, base] = splitPath(*current);
  std::string source(path);
  // Only a regular file takes an item's place; a link is not followed (a
  // move would bring the link itself, a copy whatever it points to).
  struct stat given;
  if (::lstat(source.c_str(), &given) != 0) {
    return core::Fail(atomicfile::PathError("lstat", source, errno));
  }
  if (!S_ISREG(given.st_mode)) {
    return core::Fail(core::Errorf("replace %s: %s: not a regular file: %w", id,
                                   source, core::ErrInvalidRequest));
  }

  // Stage the new file beside the old one; whatever happens, no staged file
  // is left behind. A file to be moved is linked in, and its own name goes
  // only once the replacement stands: a kill on the way leaves it where it
  // was.
  std::string staged = dir + "/" + std::string(kPartialPrefix) + core::NewID();
  struct Unstage {
    std::string path;
    ~Unstage() { ::unlink(path.c_str()); }
  } unstage{staged};
  bool moved = opts.Move && ::link(source.c_str(), staged.c_str()) == 0;
  if (!moved) {
    if (auto r = CloneFile(ctx, source, staged); !r)
      return core::Fail(r.error());
  }
  struct stat st;
  if (::stat(staged.c_str(), &st) != 0) {
    return core::Fail(atomicfile::PathError("stat", staged, errno));
  }
  auto hash = HashFile(ctx, staged);
  if (!hash) return core::Fail(hash.error());
  // Inside an item folder the new name keeps clear of the sidecar and the
  // reserved folders, as an ingested file's name does.
  std::string name = replacedName(base, source);
  if (it->Storage != kLinked) name = storedName(name);
  std::string target = dir + "/" + name;
  if (target != *current) target = core::FreeName(target);
  struct stat old_st;
  if (::lstat(current->c_str(), &old_st) != 0) {
    return core::Fail(atomicfile::PathError("lstat", *current, errno));
  }

  // What an open does should a kill cut the change short: before the
  // commit, the new file goes and the old one comes back; after it, an old
  // file under another name than the new one goes (one set aside is left
  // to the sweep of leftovers).
  const std::string aside_dir = dir + "/.replaced-" + core::NewID() + ".tmp";
  const std::string aside_file = aside_dir + "/" + base;
  Intent intent;
  intent.item = std::string(id);
  intent.committed.hash = *hash;
  if (it->Storage == kLinked) {
    intent.committed.abs_path = target;
  } else {
    intent.committed.rel_path = core::Rel(lib.ItemDir(id), target).first;
  }
  const uint64_t new_ino = st.st_ino;
  intent.undo.push_back({FileStep::Op::kRemove, staged, "", new_ino});
  if (target != *current) {
    intent.undo.push_back({FileStep::Op::kRemove, target, "", new_ino});
    intent.after.push_back(
        {FileStep::Op::kRemove, *current, "", static_cast<uint64_t>(old_st.st_ino)});
  }
  intent.undo.push_back({FileStep::Op::kRestore, aside_file, *current, 0});
  intent.undo.push_back({FileStep::Op::kRemoveDir, aside_dir, "", 0});
  auto record = internal::RecordIntent(lib, intent);
  if (!record) return core::Fail(record.error());
  internal::DropIntentOnExit drop(*record);

  Aside aside;
  bool done = false;
  auto write = [&]() -> core::Result<std::vector<std::string>> {
    auto now_item = ItemOn(internal::Writer(lib), ctx, id);
    if (!now_item) return core::Fail(now_item.error());
    auto now_path = ownFile(lib, *now_item);
    if (!now_path || *now_path != *current) {
      return core::Fail(core::Errorf("item %s: its file changed meanwhile: %w",
                                     id, core::ErrBusy));
    }
    if (target == *current) {
      if (auto r = aside.take(*current, aside_dir, base);
          !r) {
        return core::Fail(
            core::Errorf("moving %s out of the way: %w", base, r.error()));
      }
    }
    // Atomic: the target names the old file or the new one, never nothing.
    if (::rename(staged.c_str(), target.c_str()) != 0) {
      core::Error err = atomicfile::PathError("rename", target, errno);
      aside.release(*current);
      return core::Fail(err);
    }
    // From here every failure takes the new file back out (to the staged
    // name, which is removed on the way out) and puts the old one back.
    auto undo = [&] { aside.restore(target, staged); };

    Item next = *now_item;
    auto [tdir, tbase] = splitPath(target);
    if (next.Storage == kLinked) {
      next.AbsPath = target;
      auto fp = Fingerprint(target);
      if (!fp) {
        undo();
        return core::Fail(fp.error());
      }
      next.Fingerprint = *fp;
    } else {
      next.RelPath = core::Rel(lib.ItemDir(id), target).first;
      next.Fingerprint.clear();
    }
    Detection kind = Detect(target);
    int64_t updated = core::UnixMilli(internal::Now(lib));
    std::vector<sqlitedb::Statement> sts;
    sts.push_back(
        {"UPDATE items SET kind = ?, storage = ?, rel_path = ?, abs_path = ?, "
         "file_name = ?, "
         "ext = ?, mime = ?, size = ?, hash = ?, fingerprint = ?, width = ?, "
         "height = ?, "
         "duration = ?, pages = 0, missing = 0, updated_at = ? WHERE id = ?",
         {sqlitedb::Value(kind.Kind), sqlitedb::Value(next.Storage),
          sqlitedb::Value(next.RelPath), sqlitedb::Value(next.AbsPath),
          sqlitedb::Value(tbase), sqlitedb::Value(extOf(tbase)),
          sqlitedb::Value(kind.MIME),
          sqlitedb::Value(static_cast<int64_t>(st.st_size)),
          sqlitedb::Value(*hash), sqlitedb::Value(next.Fingerprint),
          sqlitedb::Value(opts.Width), sqlitedb::Value(opts.Height),
          sqlitedb::Value(opts.Duration), sqlitedb::Value(updated),
          sqlitedb::Value(id)}});
    sts.push_back(
        {"UPDATE items SET meta = '', thumb_ext = '', primary_color = '', "
         "thumb_w = 0, "
         "thumb_h = 0, thumb_state = 'pending', ai_state = 'pending' WHERE id "
         "= ?",
         {sqlitedb::Value(id)}});
    sts.push_back(
        {"DELETE FROM ai_runs WHERE item_id = ?", {sqlitedb::Value(id)}});
    sts.push_back(
        {"DELETE FROM palettes WHERE item_id = ?", {sqlitedb::Value(id)}});
    // The versions rows that describe the replaced file: those of the
    // item's storage whose path (abs_path when linked, else rel_path) is
    // the item's.
    if (now_item->Storage == kLinked) {
      sts.push_back({"DELETE FROM versions WHERE item_id = ? AND storage = ? "
                     "AND abs_path = ?",
                     {sqlitedb::Value(id), sqlitedb::Value(now_item->Storage),
                      sqlitedb::Value(now_item->AbsPath)}});
    } else {
      sts.push_back({"DELETE FROM versions WHERE item_id = ? AND storage = ? "
                     "AND rel_path = ?",
                     {sqlitedb::Value(id), sqlitedb::Value(now_item->Storage),
                      sqlitedb::Value(now_item->RelPath)}});
    }
    auto tx = internal::Writer(lib).Transaction(ctx, sts);
    if (!tx) {
      undo();
      return core::Fail(sqlitedb::Wrap("replace", tx.error()));
    }
    done = true;
    removeThumb(lib, *now_item);
    return std::vector<std::string>{std::string(id)};
  };
  auto changed = internal::Change(lib, ctx, changeItems, write);
  if (!done) return changed;
  // A file that was to be moved leaves its own name only now: had the
  // replacement failed, it would still be needed.
  if (opts.Move) ::unlink(source.c_str());

  // The new file stands; the old one goes to the Trash.
  std::string old_file = aside.dir.empty() ? *current : aside.file;
  bool keep_aside = false;
  if (auto r = trash(old_file); !r) {
    core::Log(
        "warn",
        core::Sprintf("library: replacing %s: the old file could not go to the "
                      "Trash, it stays: %v",
                      base, r.error()));
    // Kept beside the new file; when even that fails, its folder stays.
    if (!aside.dir.empty() &&
        ::rename(aside.file.c_str(), core::FreeName(*current).c_str()) != 0) {
      keep_aside = true;
    }
  }
  // Only an empty folder goes: should the Trash have reported success
  // without taking the file, the file stays.
  if (!aside.dir.empty() && !keep_aside) ::rmdir(aside.dir.c_str());
  FileChanged ev;
  ev.Library = lib.ID();
  ev.ID = std::string(id);
  core::Publish(internal::EventBus(lib), ev);
  return changed;
}

core::Result<std::vector<Item>> FailedThumbs(
    const Library& lib, const core::Context& ctx,
    const std::vector<std::string>& exts) {
  std::vector<std::string> lowered;
  for (const std::string& e : exts) {
    std::string_view ext = e;
    if (ext.starts_with('.')) ext.remove_prefix(1);
    lowered.push_back(core::ToLowerASCII(ext));
  }
  if (lowered.empty()) return std::vector<Item>();
  InList in = inMarks(lowered);
  sqlitedb::Args args = {sqlitedb::Value("other"), sqlitedb::Value("failed")};
  args.insert(args.end(), in.args.begin(), in.args.end());
  auto items = QueryItemsOn(
      internal::Reader(lib, ctx), ctx,
      selectItems() +
          "FROM items WHERE kind = ? AND thumb_state = ? AND lower(ext) IN " +
          in.marks,
      args);
  if (!items) return core::Fail(sqlitedb::Wrap("failed thumbs", items.error()));
  return std::move(*items);
}

}  // namespace lumbra::library
