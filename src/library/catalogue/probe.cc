#include "library/catalogue/probe.h"

#include "core/format.h"
#include "library/catalogue/item_rows.h"
#include "library/catalogue/item_rows_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/setlist.h"
#include "library/model/setlist_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

core::Result<void> SetProbe(Library& lib, const core::Context& ctx,
                            std::string_view id, const Media& media,
                            std::string_view meta) {
  if (meta.empty()) {
    return core::Fail(
        core::Errorf("item %s: empty probe: %w", id, core::ErrInvalidRequest));
  }
  std::string key(id);
  return internal::Change(
      lib, ctx, changeItems, [&]() -> core::Result<std::vector<std::string>> {
        auto r = internal::Writer(lib).Exec(
            ctx,
            "UPDATE items SET "
            "width = CASE WHEN ? > 0 THEN ? ELSE width END, "
            "height = CASE WHEN ? > 0 THEN ? ELSE height END, "
            "duration = ?, pages = ?, meta = ? WHERE id = ?",
            {media.Width, media.Width, media.Height, media.Height,
             media.Duration, media.Pages, meta, key});
        if (auto ok = one(r, "item " + key); !ok) return core::Fail(ok.error());
        return std::vector<std::string>{key};
      });
}

core::Result<std::string> ItemMeta(const Library& lib, const core::Context& ctx,
                                   std::string_view id) {
  auto rows = internal::Reader(lib, ctx).Query(
      ctx, "SELECT meta FROM items WHERE id = ?", {sqlitedb::Value(id)});
  if (!rows) {
    return core::Fail(sqlitedb::Wrap("item " + std::string(id), rows.error()));
  }
  if (rows->rows.empty()) {
    return core::Fail(core::Errorf("item %s: %w", id, core::ErrNotFound));
  }
  return sqlitedb::AsString(rows->rows[0][0]);
}

core::Result<void> SetItemMeta(Library& lib, const core::Context& ctx,
                               std::string_view id, std::string_view meta) {
  // A change with no flags and no ids: the write lock alone, no sidecar
  // written for this item and nothing published.
  std::string key(id);
  return internal::Change(
      lib, ctx, 0, [&]() -> core::Result<std::vector<std::string>> {
        auto r = internal::Writer(lib).Exec(
            ctx, "UPDATE items SET meta = ? WHERE id = ?", {meta, key});
        if (!r) return core::Fail(sqlitedb::Wrap("item " + key, r.error()));
        return std::vector<std::string>();
      });
}

core::Result<std::vector<Item>> PendingProbes(const Library& lib,
                                              const core::Context& ctx,
                                              int64_t limit) {
  return pendingItems(lib, ctx,
                      "meta = '' AND deleted_at IS NULL "
                      "ORDER BY added_at DESC, rid DESC",
                      limit, "pending probes");
}

}  // namespace lumbra::library
