#include "library/covers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "atomicfile/file.h"
#include "atomicfile/mkdir_all.h"
#include "atomicfile/write.h"
#include "core/format.h"
#include "core/strings.h"
#include "library/fields.h"
#include "library/item_files.h"
#include "library/item_row.h"
#include "library/item_rows.h"
#include "library/library.h"
#include "library/links.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"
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

std::string baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path
                                                     : path.substr(slash + 1));
}

bool regularFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

core::Result<void> setCoverRow(Library& lib, const core::Context& ctx,
                               const std::string& id, const std::string& cover) {
  return lib.change(ctx, changeItems, [&]() -> core::Result<Ids> {
    auto done = lib.db().Exec(
        ctx, "UPDATE items SET cover = ?, thumb_state = 'pending' WHERE id = ?",
        {sqlitedb::Value(cover), sqlitedb::Value(id)});
    if (!done) return core::Fail(sqlitedb::Wrap("cover", done.error()));
    return Ids{id};
  });
}

}  // namespace

core::Result<void> SetCover(Library& lib, const core::Context& ctx,
                            std::string_view id, std::string_view source) {
  std::string ext = extensionOf(source);
  if (std::find(kPictureExts.begin(), kPictureExts.end(), ext) ==
      kPictureExts.end()) {
    return core::Fail(core::Errorf("custom thumbnail %s: not a picture: %w",
                                   baseName(source), core::ErrInvalidRequest));
  }
  auto it = ItemByID(lib, ctx, id);
  if (!it) return core::Fail(it.error());
  std::string dir = lib.ItemDir(it->ID);
  if (auto r = atomicfile::MkdirAll(dir, 0755); !r) return r;
  std::string name = std::string(kCoverName) + ext;
  auto target = lib.ownedPath(it->ID, dir + "/" + name);
  if (!target) return core::Fail(target.error());
  auto copied = atomicfile::Copy(
      source, *target, 0644,
      {.flush = [](atomicfile::File& f) { return atomicfile::FullSync(f); }});
  if (!copied) return copied;
  auto r = setCoverRow(lib, ctx, it->ID, name);
  if (!r) return r;
  // The old cover goes only once the new one is recorded, so a failed
  // change leaves the item with a cover file that exists.
  if (it->Cover != name) removeCover(lib, *it);
  return {};
}

core::Result<void> ClearCover(Library& lib, const core::Context& ctx,
                              std::string_view id) {
  auto it = ItemByID(lib, ctx, id);
  if (!it) return core::Fail(it.error());
  if (it->Cover.empty()) return {};
  removeCover(lib, *it);
  return setCoverRow(lib, ctx, it->ID, "");
}

void removeCover(const Library& lib, const Item& item) {
  if (item.Cover.empty() || !localPath(item.Cover)) return;
  auto path = lib.ownedPath(item.ID, lib.ItemDir(item.ID) + "/" + item.Cover);
  if (!path) return;
  ::unlink(path->c_str());
}

std::string AnalysisThumb(const Library& lib, const Item& item) {
  if (item.ThumbState != "ready") return "";
  if (!item.Cover.empty()) {
    std::string base = OwnThumbBase(lib, item.ID);
    for (const char* ext : {".jpg", ".png"}) {
      if (regularFile(base + ext)) return base + ext;
    }
    return "";
  }
  if (item.ThumbExt != "jpg" && item.ThumbExt != "png") return "";
  return lib.Readable(lib.ThumbBase(item.ID) + "." + item.ThumbExt);
}

core::Result<void> pendOwnThumbs(Library& lib, const core::Context& ctx) {
  Ids redo;
  auto r = eachRow(lib.rd(ctx), ctx, "own thumbnails",
                   selectItems() +
                       "FROM items WHERE cover != '' AND thumb_state = "
                       "'ready' AND deleted_at IS NULL",
                   {}, [&](const sqlitedb::Row& row) {
                     Item it = scanItem(row);
                     if (AnalysisThumb(lib, it).empty()) redo.push_back(it.ID);
                   });
  if (!r) return core::Fail(r.error());
  if (redo.empty()) return {};
  return ThumbsPending(lib, ctx, redo);
}

}  // namespace lumbra::library
