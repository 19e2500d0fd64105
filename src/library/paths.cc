// The paths of an open library: item folders, item files, thumbnails, and
// the check of paths inside an item folder.
#include "core/paths.h"

#include <cctype>

#include "library/library.h"
#include "library/model/links_internal.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

std::string Library::placeholder() const {
  return dir_ + "/" + std::string(kPlaceholder);
}

std::string Library::ItemDir(std::string_view id) const {
  if (!sqlitedb::ValidID(id)) return dir_ + "/items/.invalid";
  return dir_ + "/items/" + std::string(id);
}

std::string Library::FilePath(const Item& item) const {
  if (item.Storage == kLinked) {
    if (linkedPath(item.AbsPath) && Trust() == TrustGranted)
      return item.AbsPath;
    return placeholder();
  }
  if (!sqlitedb::ValidID(item.ID) || !localPath(item.RelPath)) {
    return placeholder();
  }
  return core::Join(ItemDir(item.ID), item.RelPath);
}

std::string Library::ThumbBase(std::string_view id) const {
  if (!sqlitedb::ValidID(id)) return dir_ + "/thumbs/.invalid/missing";
  std::string shard = "00";
  if (id.size() >= 2) {
    shard = std::string(id.substr(id.size() - 2));
    for (char& c : shard)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return dir_ + "/thumbs/" + shard + "/" + std::string(id);
}

std::string Library::ThumbFile(const Item& item) const {
  if (item.ThumbState != "ready" || item.ThumbExt.empty()) return "";
  // The extension comes from the database, which may come from elsewhere:
  // only letters and digits, so that it cannot lead out of thumbs/.
  for (char c : item.ThumbExt) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return "";
  }
  return ThumbBase(item.ID) + "." + item.ThumbExt;
}

core::Result<std::string> Library::ownedPath(std::string_view id,
                                             std::string_view path) const {
  if (!sqlitedb::ValidID(id)) return core::Fail(notItemFile());
  std::string items = dir_ + "/items";
  std::string clean = core::CleanPath(path);
  auto [rel, inside] = core::Rel(items, clean);
  if (!inside || !localPath(rel) || path.find('\0') != std::string_view::npos) {
    return core::Fail(notItemFile());
  }
  std::string_view first = rel;
  first = first.substr(0, first.find('/'));
  if (first != id) return core::Fail(notItemFile());
  if (auto r = noLinks(items, clean, false); !r) return core::Fail(r.error());
  // The checked, cleaned form: a ".." after a symbolic link would otherwise
  // be resolved by the system from the link's target.
  return clean;
}

}  // namespace lumbra::library
