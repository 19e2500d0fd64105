#include "library/ingest/versions.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>

#include "atomicfile/errors.h"
#include "atomicfile/file.h"
#include "atomicfile/mkdir_all.h"
#include "core/bus.h"
#include "core/format.h"
#include "core/id.h"
#include "core/paths.h"
#include "core/strings.h"
#include "library/copydb_internal.h"
#include "library/ingest/versions_internal.h"
#include "library/model/version_rows_internal.h"
#include "library/item_files.h"
#include "library/item_files_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/disk_ops_internal.h"
#include "library/model/clone.h"
#include "library/model/events.h"
#include "library/model/hash.h"
#include "library/model/item_reads.h"
#include "library/model/kinds.h"
#include "library/model/kinds_internal.h"
#include "library/model/links_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"
#include "store/sqlitedb/row.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

const core::Error& ErrVersionPruning() {
  // Made on first use: core::ErrBusy, which it wraps, lives in another
  // translation unit whose statics may not be made yet at start-up.
  static const core::Error* err = new core::Error(core::Errorf(
      "library: the version is being moved to the Trash: %w", core::ErrBusy));
  return *err;
}

namespace {

constexpr size_t kSlugMax = 24;

bool asciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}

// The library clock's time cut to whole milliseconds.
core::Time nowMilli(const Library& lib) {
  return core::FromUnixMilli(core::UnixMilli(internal::Now(lib)));
}

const Version* findVersion(const std::vector<Version>& vs,
                           std::string_view version_id) {
  for (const Version& v : vs) {
    if (v.ID == version_id) return &v;
  }
  return nullptr;
}

// An item and its versions read on the writer inside a change, with the
// index of the one asked for.
struct ItemVersion {
  Item item;
  std::vector<Version> versions;
  size_t index = 0;
};

core::Result<ItemVersion> itemVersion(Library& lib, const core::Context& ctx,
                                      std::string_view id,
                                      std::string_view version_id) {
  ItemVersion out;
  auto item = ItemOn(internal::Writer(lib), ctx, id);
  if (!item) return core::Fail(item.error());
  out.item = std::move(*item);
  auto vs = versionsOf(internal::Writer(lib), ctx, out.item);
  if (!vs) return core::Fail(vs.error());
  out.versions = std::move(*vs);
  const Version* v = findVersion(out.versions, version_id);
  if (v == nullptr) {
    return core::Fail(core::Errorf("version %s of %s: %w", version_id, id,
                                   core::ErrNotFound));
  }
  out.index = static_cast<size_t>(v - out.versions.data());
  return out;
}

int64_t highest(const std::vector<Version>& vs) {
  int64_t h = 0;
  for (const Version& v : vs) h = std::max(h, v.N);
  return h;
}

// The versions being moved to the Trash, per open library.
struct PruningSets {
  std::mutex mu;
  std::map<const Library*, std::set<std::string, std::less<>>> sets;
};

PruningSets& pruningSets() {
  static PruningSets* sets = new PruningSets;
  return *sets;
}

}  // namespace

bool versionRowThere(Library& lib, std::string_view version_id) {
  auto rows = internal::Writer(lib).Query(
      core::Context::Background(), "SELECT 1 FROM versions WHERE id = ?",
      {sqlitedb::Value(version_id)});
  // When the question cannot be answered the row counts as there, so that
  // no file is removed on a guess.
  return !rows || !rows->rows.empty();
}

std::string versionSlug(std::string_view label) {
  std::string lower = core::ToLowerASCII(core::TrimSpace(label));
  std::string slug;
  for (char c : lower) {
    if (slug.size() >= kSlugMax) break;
    if (asciiAlnum(c)) {
      slug.push_back(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  while (!slug.empty() && slug.front() == '-') slug.erase(slug.begin());
  return slug.empty() ? "edit" : slug;
}

std::string versionFileName(int64_t n, std::string_view label,
                            std::string_view ext) {
  std::string name = core::Sprintf("v%d-%s", n, versionSlug(label));
  if (!ext.empty()) name += "." + std::string(ext);
  return name;
}

Version scanVersion(const sqlitedb::Row& rw) {
  Version v = versionFromRow(rw);
  if (v.Params == "{}") v.Params.clear();
  checkVersion(v);
  return v;
}

core::Result<std::vector<Version>> versionsOf(sqlitedb::Conn& conn,
                                              const core::Context& ctx,
                                              const Item& item) {
  std::vector<Version> out;
  auto r = conn.QueryEach(
      ctx,
      "SELECT " + std::string(kVersionColumns) +
          " FROM versions WHERE item_id = ? ORDER BY n",
      {sqlitedb::Value(item.ID)},
      [&](const sqlitedb::Row& rw) -> core::Result<void> {
        Version v = scanVersion(rw);
        v.Primary = isItemFile(item, v);
        out.push_back(std::move(v));
        return {};
      });
  if (!r) return core::Fail(sqlitedb::Wrap("versions", r.error()));
  return out;
}

sqlitedb::Statement insertVersion(std::string_view item_id,
                                  const Version& v) {
  return {
      "INSERT INTO versions (item_id, id, n, label, storage, rel_path, "
      "abs_path, file_name, ext, mime, size, hash, width, height, duration, "
      "plugin, params, created_at, kept) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {sqlitedb::Value(item_id), sqlitedb::Value(v.ID), sqlitedb::Value(v.N),
       sqlitedb::Value(v.Label), sqlitedb::Value(v.Storage),
       sqlitedb::Value(v.RelPath), sqlitedb::Value(v.AbsPath),
       sqlitedb::Value(v.FileName), sqlitedb::Value(v.Ext),
       sqlitedb::Value(v.MIME), sqlitedb::Value(v.Size),
       sqlitedb::Value(v.Hash), sqlitedb::Value(v.Width),
       sqlitedb::Value(v.Height), sqlitedb::Value(v.Duration),
       sqlitedb::Value(v.Plugin),
       sqlitedb::Value(v.Params.empty() ? std::string("{}") : v.Params),
       v.CreatedAt == core::Time{}
           ? sqlitedb::Value(nullptr)
           : sqlitedb::Value(core::UnixMilli(v.CreatedAt)),
       sqlitedb::Value(v.Kept ? 1 : 0)}};
}

Version originalVersion(const Item& item, int64_t n, std::string_view label,
                        core::Time at) {
  return Version{
      .ID = core::NewID(at),
      .N = n,
      .Label = std::string(label),
      .Storage = item.Storage,
      .RelPath = item.Storage == kLinked ? "" : item.RelPath,
      .AbsPath = item.Storage == kLinked ? item.AbsPath : "",
      .FileName = item.FileName,
      .Ext = item.Ext,
      .MIME = item.MIME,
      .Size = item.Size,
      .Hash = item.Hash,
      .Width = item.Width,
      .Height = item.Height,
      .Duration = item.Duration,
      .CreatedAt = item.AddedAt,
  };
}

std::vector<sqlitedb::Statement> resetDerived(std::string_view id) {
  return {
      {"UPDATE items SET meta = '', thumb_state = 'pending', thumb_ext = '', "
       "thumb_w = 0, thumb_h = 0, primary_color = '', ai_state = 'pending' "
       "WHERE id = ?",
       {sqlitedb::Value(id)}},
      {"DELETE FROM ai_runs WHERE item_id = ?", {sqlitedb::Value(id)}},
      {"DELETE FROM palettes WHERE item_id = ?", {sqlitedb::Value(id)}},
  };
}

void publishFile(const Library& lib, std::string_view id) {
  FileChanged ev;
  ev.Library = lib.ID();
  ev.ID = std::string(id);
  core::Publish(internal::EventBus(lib), ev);
}

bool pruningHolds(const Library& lib, std::string_view version_id) {
  PruningSets& ps = pruningSets();
  std::lock_guard lock(ps.mu);
  auto it = ps.sets.find(&lib);
  return it != ps.sets.end() && it->second.contains(version_id);
}

std::vector<std::string> pruningMark(const Library& lib,
                                     const std::vector<std::string>& ids) {
  PruningSets& ps = pruningSets();
  std::lock_guard lock(ps.mu);
  auto& set = ps.sets[&lib];
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    if (set.insert(id).second) out.push_back(id);
  }
  if (set.empty()) ps.sets.erase(&lib);
  return out;
}

void pruningUnmark(const Library& lib, const std::vector<std::string>& ids) {
  PruningSets& ps = pruningSets();
  std::lock_guard lock(ps.mu);
  auto it = ps.sets.find(&lib);
  if (it == ps.sets.end()) return;
  for (const std::string& id : ids) it->second.erase(id);
  if (it->second.empty()) ps.sets.erase(it);
}

core::Result<std::vector<Version>> Versions(Library& lib,
                                            const core::Context& ctx,
                                            std::string_view id) {
  auto it = ItemOn(internal::Reader(lib, ctx), ctx, id);
  if (!it) return core::Fail(it.error());
  return versionsOf(internal::Writer(lib), ctx, *it);
}

core::Result<Version> AddVersion(Library& lib, const core::Context& ctx,
                                 std::string_view id, std::string_view source,
                                 const VersionOptions& opts) {
  std::string src(source);
  struct stat st;
  if (src.find('\0') != std::string::npos || ::stat(src.c_str(), &st) != 0) {
    return core::Fail(atomicfile::PathError("stat", src, errno));
  }
  if (!S_ISREG(st.st_mode)) {
    return core::Fail(core::Errorf("version %s: not a file: %w", src,
                                   core::ErrInvalidRequest));
  }
  auto it = ItemOn(internal::Reader(lib, ctx), ctx, id);
  if (!it) return core::Fail(it.error());
  std::string dir = core::Join(lib.ItemDir(it->ID), "versions");
  // The folder lies in the item's own folder, through no symbolic link.
  if (auto owned = internal::OwnedPath(lib, it->ID, dir); !owned) {
    return core::Fail(owned.error());
  }
  if (auto r = atomicfile::MkdirAll(dir, 0755); !r) return core::Fail(r.error());

  const core::Time at = nowMilli(lib);
  Version made;
  made.ID = core::NewID(at);
  std::string partial =
      core::Join(dir, std::string(kPartialPrefix) + made.ID);
  // A moved source goes back where it came from unless the version stands;
  // a copied one is removed. A source copied across volumes for a move is
  // deleted only once its version is committed.
  // A link is followed: its target is copied, and a move never renames the
  // link itself into the item's folder.
  struct stat own;
  const bool is_link = ::lstat(src.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
  std::string from = src;
  if (is_link) {
    char* real = ::realpath(src.c_str(), nullptr);
    if (real == nullptr) {
      return core::Fail(atomicfile::PathError("realpath", src, errno));
    }
    from = real;
    ::free(real);
  }
  bool renamed = opts.Move && !is_link &&
                 ::rename(src.c_str(), partial.c_str()) == 0;
  bool committed = false;
  struct Unplace {
    const std::string& partial;
    const std::string& src;
    const bool& renamed;
    const bool& committed;
    ~Unplace() {
      if (committed) return;
      if (renamed && ::rename(partial.c_str(), src.c_str()) == 0) return;
      ::unlink(partial.c_str());
    }
  } unplace{partial, src, renamed, committed};
  if (!renamed) {
    if (auto r = CloneFile(ctx, from, partial); !r) {
      return core::Fail(r.error());
    }
  }
  // What is stored is what is described: size and hash of the placed file.
  struct stat placed;
  if (::stat(partial.c_str(), &placed) != 0) {
    return core::Fail(atomicfile::PathError("stat", partial, errno));
  }
  auto hash = HashFile(ctx, partial);
  if (!hash) return core::Fail(hash.error());
  // On the device before its row is committed (and before a source copied
  // for a move is deleted).
  if (auto r = syncFile(partial); !r) return core::Fail(r.error());
  std::string ext = extOf(core::Base(src));
  std::string mime = Detect(src).MIME;
  if (mime.empty()) mime = Detect(partial).MIME;
  std::string label(core::TrimSpace(opts.Label));
  if (label.empty()) label = "edit";

  std::string placed_at;  // the version's file once renamed
  auto write = [&]() -> core::Result<std::vector<std::string>> {
    auto now_item = ItemOn(internal::Writer(lib), ctx, id);
    if (!now_item) return core::Fail(now_item.error());
    auto vs = versionsOf(internal::Writer(lib), ctx, *now_item);
    if (!vs) return core::Fail(vs.error());
    std::vector<sqlitedb::Statement> sts;
    if (vs->empty()) {
      sts.push_back(
          insertVersion(id, originalVersion(*now_item, 1, "original", at)));
    }
    // A file left without its row by an interrupted write keeps its name:
    // the number goes past it.
    int64_t n = std::max<int64_t>(1, highest(*vs)) + 1;
    std::string name;
    for (int tries = 0;; ++n, ++tries) {
      name = versionFileName(n, label, ext);
      std::string target = core::Join(dir, name);
      int err = renameNoReplace(partial, target);
      if (err == 0) {
        placed_at = target;
        break;
      }
      if (err != EEXIST || tries >= 1000) {
        return core::Fail(atomicfile::PathError("rename", target, err));
      }
    }
    made.N = n;
    made.Label = label;
    made.Storage = std::string(kManaged);
    made.RelPath = "versions/" + name;
    made.FileName = name;
    made.Ext = ext;
    made.MIME = mime;
    made.Size = static_cast<int64_t>(placed.st_size);
    made.Hash = *hash;
    made.Width = opts.Width;
    made.Height = opts.Height;
    made.Duration = opts.Duration;
    made.Plugin = opts.Plugin;
    made.Params = opts.Params == "{}" ? "" : opts.Params;
    made.CreatedAt = at;
    sts.push_back(insertVersion(id, made));
    if (auto tx = internal::Writer(lib).Transaction(ctx, sts); !tx) {
      // Back to the partial name: removed from there, or, when it was
      // moved in, returned to where it came from.
      ::rename(placed_at.c_str(), partial.c_str());
      placed_at.clear();
      return core::Fail(sqlitedb::Wrap("version", tx.error()));
    }
    committed = true;
    return std::vector<std::string>{std::string(id)};
  };
  auto changed = internal::Change(lib, ctx, changeItems, write);
  // A failure after the write may be the commit's: the row decides.
  if (committed && !changed && !versionRowThere(lib, made.ID)) {
    committed = false;
  }
  if (!committed) {
    // A rename that took place before a failure is undone for a moved
    // source: its bytes go back to the partial name and from there home.
    if (!placed_at.empty()) ::rename(placed_at.c_str(), partial.c_str());
    return core::Fail(changed.error());
  }
  if (opts.Move && !renamed) ::unlink(src.c_str());
  if (!changed) return core::Fail(changed.error());
  return made;
}

core::Result<void> SetPrimary(Library& lib, const core::Context& ctx,
                              std::string_view id,
                              std::string_view version_id) {
  bool exchanged = false;
  Item former;  // the item before the change, whose thumbnails go
  auto write = [&]() -> core::Result<std::vector<std::string>> {
    auto found = itemVersion(lib, ctx, id, version_id);
    if (!found) return core::Fail(found.error());
    const Item* item = &found->item;
    const std::vector<Version>* vs = &found->versions;
    const Version* v = &found->versions[found->index];
    if (v->Primary) return std::vector<std::string>{};
    if (pruningHolds(lib, v->ID)) {
      return core::Fail(
          core::Errorf("version %s: %w", v->FileName, ErrVersionPruning()));
    }
    std::string path = lib.VersionPath(*item, *v);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      return core::Fail(core::Errorf("version %s: %w", v->FileName,
                                     atomicfile::PathError("stat", path,
                                                           errno)));
    }
    if (!S_ISREG(st.st_mode)) {
      return core::Fail(core::Errorf("version %s: not a file: %w",
                                     v->FileName, core::ErrInvalidRequest));
    }
    std::string fingerprint;
    if (v->Storage == kLinked) {
      auto fp = Fingerprint(path);
      if (!fp) {
        return core::Fail(core::Errorf("version %s: %w", v->FileName,
                                       fp.error()));
      }
      fingerprint = *fp;
    }
    const core::Time at = nowMilli(lib);
    std::vector<sqlitedb::Statement> sts;
    bool has_primary = std::any_of(vs->begin(), vs->end(),
                                   [](const Version& o) { return o.Primary; });
    if (!has_primary) {
      sts.push_back(insertVersion(
          id, originalVersion(*item, highest(*vs) + 1, "previous", at)));
    }
    sts.push_back(
        {"UPDATE items SET kind = ?, storage = ?, rel_path = ?, abs_path = ?, "
         "file_name = ?, ext = ?, mime = ?, size = ?, hash = ?, "
         "fingerprint = ?, width = ?, height = ?, duration = ?, pages = 0, "
         "missing = 0, updated_at = ? WHERE id = ?",
         {sqlitedb::Value(Detect(path).Kind), sqlitedb::Value(v->Storage),
          sqlitedb::Value(v->Storage == kLinked ? "" : v->RelPath),
          sqlitedb::Value(v->Storage == kLinked ? v->AbsPath : ""),
          sqlitedb::Value(v->FileName), sqlitedb::Value(v->Ext),
          sqlitedb::Value(v->MIME), sqlitedb::Value(v->Size),
          sqlitedb::Value(v->Hash), sqlitedb::Value(fingerprint),
          sqlitedb::Value(v->Width), sqlitedb::Value(v->Height),
          sqlitedb::Value(v->Duration), sqlitedb::Value(core::UnixMilli(at)),
          sqlitedb::Value(id)}});
    sts.push_back({"UPDATE versions SET kept = 1 WHERE id = ?",
                   {sqlitedb::Value(v->ID)}});
    for (auto& s : resetDerived(id)) sts.push_back(std::move(s));
    if (auto tx = internal::Writer(lib).Transaction(ctx, sts); !tx) {
      return core::Fail(sqlitedb::Wrap("set primary", tx.error()));
    }
    former = *item;
    exchanged = true;
    return std::vector<std::string>{std::string(id)};
  };
  auto changed = internal::Change(lib, ctx, changeItems, write);
  // A failure after the write may be the commit's: the item row decides.
  if (exchanged && !changed) {
    auto now = ItemOn(internal::Writer(lib), core::Context::Background(), id);
    exchanged = !now || now->UpdatedAt != former.UpdatedAt ||
                now->RelPath != former.RelPath ||
                now->AbsPath != former.AbsPath;
  }
  if (exchanged) {
    removeThumb(lib, former);
    publishFile(lib, id);
  }
  return changed;
}

core::Result<void> DeleteVersion(Library& lib, const core::Context& ctx,
                                 std::string_view id,
                                 std::string_view version_id,
                                 const TrashFunc& trash) {
  std::string file;  // the version's file to remove once its row is gone
  auto write = [&]() -> core::Result<std::vector<std::string>> {
    auto found = itemVersion(lib, ctx, id, version_id);
    if (!found) return core::Fail(found.error());
    const Item* item = &found->item;
    const Version* v = &found->versions[found->index];
    if (v->Primary) {
      return core::Fail(
          core::Errorf("version %d is the item's file: choose another first: "
                       "%w",
                       v->N, core::ErrInvalidRequest));
    }
    auto del = internal::Writer(lib).Exec(
        ctx, "DELETE FROM versions WHERE id = ?", {sqlitedb::Value(v->ID)});
    if (!del) return core::Fail(sqlitedb::Wrap("delete version", del.error()));
    if (v->Storage != kLinked) {
      auto owned = internal::OwnedPath(lib, item->ID,
                                       lib.VersionPath(*item, *v));
      if (owned) file = *owned;
    }
    return std::vector<std::string>{std::string(id)};
  };
  auto changed = internal::Change(lib, ctx, changeItems, write);
  // The file goes only once its row is gone for sure: a failure after the
  // write may be the commit's.
  if (file.empty() || (!changed && versionRowThere(lib, version_id))) {
    return changed;
  }
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0 && errno == ENOENT) return changed;
  if (trash) {
    if (auto moved = trash(file); moved) return changed;
  }
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    return core::Fail(atomicfile::PathError("remove", file, errno));
  }
  return changed;
}

}  // namespace lumbra::library
