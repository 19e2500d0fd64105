#include "library/catalogue/covers.h"
#include "library/catalogue/covers_internal.h"

#include <unistd.h>

#include <array>
#include <vector>

#include "atomicfile/file.h"
#include "atomicfile/mkdir_all.h"
#include "atomicfile/write.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/strings.h"
#include "library/catalogue/fields.h"
#include "library/item_files.h"
#include "library/library_internal.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/catalogue/item_rows.h"
#include "library/library.h"
#include "library/model/links.h"
#include "library/model/links_internal.h"
#include "library/model/item_reads_internal.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

constexpr std::array<std::string_view, 11> kPictureExts = {
    ".tif", ".tiff", ".png", ".jpg",  ".jpeg", ".bmp",
    ".gif", ".webp", ".avif", ".heic", ".heif"};

// The extension of the path's base name, from its last "." on, in lower
// case; "" without one.
std::string extensionOf(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view base =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "";
  return core::ToLowerASCII(base.substr(dot));
}

// What recordCover found and did.
struct Recorded {
  bool written = false;  // the row holds the new cover
  std::string old;       // the cover the row held before
};

// Inside a change: reads the item's cover again (the item may have changed
// since it was read without the lock), then sets the new one and marks the
// thumbnail pending. An item that is gone by then gives the item reader's
// core::ErrNotFound. `out` tells the caller what happened also when the
// change then fails on a sidecar: the database change stands.
core::Result<void> recordCover(Library& lib, const core::Context& ctx,
                               const std::string& id, const std::string& cover,
                               Recorded& out) {
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    auto rows = internal::Writer(lib).Query(
        ctx, "SELECT cover FROM items WHERE id = ?", {sqlitedb::Value(id)});
    if (!rows) return core::Fail(sqlitedb::Wrap("cover", rows.error()));
    if (rows->rows.empty()) {
      return core::Fail(core::Errorf("item %s: %w", id, core::ErrNotFound));
    }
    out.old = sqlitedb::AsString(rows->rows[0][0]);
    // Clearing a cover that is already gone writes nothing.
    if (cover.empty() && out.old.empty()) return Ids();
    auto done = internal::Writer(lib).Exec(
        ctx, "UPDATE items SET cover = ?, thumb_state = 'pending' WHERE id = ?",
        {sqlitedb::Value(cover), sqlitedb::Value(id)});
    if (!done) return core::Fail(sqlitedb::Wrap("cover", done.error()));
    out.written = true;
    return Ids{id};
  });
}

// removeCover of the item `id` whose cover was `cover`.
void dropCover(const Library& lib, const std::string& id,
               const std::string& cover) {
  Item gone;
  gone.ID = id;
  gone.Cover = cover;
  removeCover(lib, gone);
}

}  // namespace

core::Result<void> SetCover(Library& lib, const core::Context& ctx,
                            std::string_view id, std::string_view source) {
  std::string ext = extensionOf(source);
  if (std::find(kPictureExts.begin(), kPictureExts.end(), ext) ==
      kPictureExts.end()) {
    return core::Fail(
        core::Errorf("custom thumbnail %s: not a picture: %w",
                     core::Base(source), core::ErrInvalidRequest));
  }
  auto it = ItemByID(lib, ctx, id);
  if (!it) return core::Fail(it.error());
  std::string dir = lib.ItemDir(it->ID);
  if (auto r = atomicfile::MkdirAll(dir, 0755); !r) return r;
  std::string name = std::string(kCoverName) + ext;
  auto target = internal::OwnedPath(lib, it->ID, dir + "/" + name);
  if (!target) return core::Fail(target.error());
  auto copied = atomicfile::Copy(
      source, *target, 0644,
      {.flush = [](atomicfile::File& f) { return atomicfile::FullSync(f); }});
  if (!copied) return copied;
  Recorded rec;
  auto r = recordCover(lib, ctx, it->ID, name, rec);
  // The old cover goes only once the new one is recorded, so a failed
  // change leaves the item with a cover file that exists. The old one is
  // the one the change found, not the one read before the copy.
  if (rec.written && rec.old != name) dropCover(lib, it->ID, rec.old);
  return r;
}

core::Result<void> ClearCover(Library& lib, const core::Context& ctx,
                              std::string_view id) {
  auto it = ItemByID(lib, ctx, id);
  if (!it) return core::Fail(it.error());
  if (it->Cover.empty()) return {};
  // The row is cleared first and the file removed after, so that a failed
  // write never leaves the item naming a cover file that is gone.
  Recorded rec;
  auto r = recordCover(lib, ctx, it->ID, "", rec);
  if (rec.written) dropCover(lib, it->ID, rec.old);
  return r;
}

void removeCover(const Library& lib, const Item& item) {
  if (item.Cover.empty() || !localPath(item.Cover)) return;
  auto path = internal::OwnedPath(lib, item.ID,
                                  lib.ItemDir(item.ID) + "/" + item.Cover);
  if (!path) return;
  ::unlink(path->c_str());
}

std::string AnalysisThumb(const Library& lib, const Item& item) {
  if (item.ThumbState != "ready") return "";
  if (!item.Cover.empty()) {
    std::string base = OwnThumbBase(lib, item.ID);
    // Readable: a regular file reached through no symbolic link.
    for (const char* ext : {".jpg", ".png"}) {
      std::string path = lib.Readable(base + ext);
      if (!path.empty()) return path;
    }
    return "";
  }
  if (item.ThumbExt != "jpg" && item.ThumbExt != "png") return "";
  return lib.Readable(lib.ThumbBase(item.ID) + "." + item.ThumbExt);
}

core::Result<void> pendOwnThumbs(Library& lib, const core::Context& ctx) {
  Ids redo;
  auto r = eachRow(internal::Reader(lib, ctx), ctx, "own thumbnails",
                   selectItems() +
                       "FROM items WHERE cover != '' AND thumb_state = "
                       "'ready' AND deleted_at IS NULL",
                   {}, [&](const sqlitedb::Row& row) {
                     Item it = scanItem(row);
                     if (AnalysisThumb(lib, it).empty()) redo.push_back(it.ID);
                   });
  if (!r) return core::Fail(r.error());
  if (redo.empty()) return {};
  auto pended = ThumbsPending(lib, ctx, redo);
  if (!pended) return core::Fail(core::Wrap(pended.error(), "own thumbnails"));
  return {};
}

}  // namespace lumbra::library
