// The background mark and the read side of a library: which connection a
// read uses, and which stored paths are safe to read.
#include "library/read.h"
#include "library/read_internal.h"

#include <memory>

#include "core/paths.h"
#include "library/library.h"
#include "library/sidecar/sidecar.h"
#include "library/model/links_internal.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {

namespace {

// The key of the background mark among a context's values.
const int kBackgroundKey = 0;

}  // namespace

core::Context Background(const core::Context& ctx) {
  static const auto kMark = std::make_shared<const bool>(true);
  return core::WithValue(ctx, &kBackgroundKey, kMark);
}

bool isBackground(const core::Context& ctx) {
  return ctx.Value(&kBackgroundKey) != nullptr;
}

store::sqlitedb::Conn& Library::rd(const core::Context& ctx) const {
  if (back_ != nullptr && isBackground(ctx)) return *back_;
  return *reader_;
}

std::string Library::Readable(std::string_view path) const {
  if (path.empty()) return "";
  std::string clean = core::CleanPath(path);
  auto [rel, inside] = core::Rel(dir_, clean);
  // Files outside the library are governed by trust, in FilePath.
  if (!inside) return std::string(path);
  // The checked form is the one handed out: the system would resolve a ".."
  // after a symbolic link from the link's target, not lexically.
  if (!noLinks(dir_, clean, true)) return "";
  return clean;
}

std::string Library::ReadPath(const Item& item) const {
  std::string path = Readable(FilePath(item));
  if (path.empty()) return placeholder();
  return path;
}

bool Library::unreadable(const Item& item) const {
  return Readable(FilePath(item)).empty();
}

std::string Library::VersionPath(const Item& item,
                                 const Version& version) const {
  Version checked = version;
  if (!checkVersion(checked)) return placeholder();
  if (checked.Storage == kLinked) {
    return Trust() == TrustGranted ? checked.AbsPath : placeholder();
  }
  if (!store::sqlitedb::ValidID(item.ID)) return placeholder();
  return core::Join(ItemDir(item.ID), checked.RelPath);
}

std::string Library::ReadVersionPath(const Item& item,
                                     const Version& version) const {
  std::string path = Readable(VersionPath(item, version));
  if (path.empty()) return placeholder();
  return path;
}

}  // namespace lumbra::library
