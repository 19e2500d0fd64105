#include "library/catalogue/import_map.h"
#include "library/catalogue/import_map_internal.h"

#include "core/strings.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

sqlitedb::Statement upsertMapping(std::string_view source_id,
                                  const ImportMapping& mapping,
                                  core::Time now) {
  std::string status = mapping.Status.empty() ? "ok" : mapping.Status;
  std::string base(core::TrimSpace(mapping.Base));
  if (base.empty()) base = "{}";
  return {"INSERT INTO import_map (source_id, kind, ext_id, kov_id, status, "
          "modified, base, updated_at) VALUES (?,?,?,?,?,?,?,?) "
          "ON CONFLICT (source_id, kind, ext_id) DO UPDATE SET "
          "kov_id = excluded.kov_id, status = excluded.status, "
          "modified = excluded.modified, base = excluded.base, "
          "updated_at = excluded.updated_at",
          {sqlitedb::Value(source_id), sqlitedb::Value(mapping.Kind),
           sqlitedb::Value(mapping.ExtID), sqlitedb::Value(mapping.KovID),
           sqlitedb::Value(status), mapping.Modified, sqlitedb::Value(base),
           sqlitedb::MS(now)}};
}

}  // namespace lumbra::library
