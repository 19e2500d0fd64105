#include "core/format.h"
#include "core/timeutil.h"
#include "store/sqlitedb/error.h"
#include "store/sqlitestore/repos.h"

namespace lumbra::store::sqlitestore {

core::Result<std::optional<std::string>> DocumentsRepo::Get(const core::Context& ctx,
                                                             std::string_view key) {
  auto rows = conn_.Query(ctx, "SELECT doc FROM documents WHERE key = ?", {key});
  if (!rows) return core::Fail(sqlitedb::Wrap("document " + std::string(key), rows.error()));
  if (rows->rows.empty()) return std::optional<std::string>();
  const auto& v = rows->rows[0][0];
  if (const auto* s = std::get_if<std::string>(&v.data())) return std::optional(*s);
  return std::optional<std::string>(std::string());
}

core::Result<void> DocumentsRepo::Put(const core::Context& ctx, std::string_view key,
                                      std::string_view doc) {
  if (key.empty() || !ValidJSON(doc)) {
    return core::Fail(core::Errorf("document %q: %w", key, core::ErrInvalidRequest));
  }
  auto r = conn_.Exec(ctx,
                      "INSERT INTO documents (key, doc, updated_at) VALUES (?, ?, ?) "
                      "ON CONFLICT(key) DO UPDATE SET doc = excluded.doc, "
                      "updated_at = excluded.updated_at",
                      {key, doc, core::UnixMilli(std::chrono::system_clock::now())});
  if (!r) return core::Fail(sqlitedb::Wrap("document " + std::string(key), r.error()));
  return {};
}

core::Result<void> DocumentsRepo::Delete(const core::Context& ctx, std::string_view key) {
  auto r = conn_.Exec(ctx, "DELETE FROM documents WHERE key = ?", {key});
  if (!r) return core::Fail(sqlitedb::Wrap("document " + std::string(key), r.error()));
  return {};
}

}  // namespace lumbra::store::sqlitestore
