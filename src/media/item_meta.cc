#include "media/item_meta.h"

#include "library/catalogue/probe.h"
#include "library/library.h"

namespace lumbra::media {

StoredMeta CheckStored(std::string_view stored, const std::string& path) {
  StoredMeta out;
  std::optional<Meta> meta = DecodeMeta(stored);
  if (!meta) return out;
  out.meta = std::move(*meta);
  auto now = StampOf(path);
  out.fresh = now.has_value() && *now == out.meta.Source;
  return out;
}

core::Result<StoredMeta> ItemMeta(const core::Context& ctx,
                                  const library::Library& lib,
                                  const library::Item& item) {
  auto stored = library::ItemMeta(lib, ctx, item.ID);
  if (!stored) return core::Fail(stored.error());
  return CheckStored(*stored, lib.FilePath(item));
}

}  // namespace lumbra::media
