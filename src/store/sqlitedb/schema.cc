#include "store/sqlitedb/schema.h"

#include "core/format.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::store::sqlitedb {

core::Result<int64_t> UserVersion(const core::Context& ctx, Conn& conn) {
  auto rows = conn.Query(ctx, "PRAGMA user_version");
  if (!rows) return core::Fail(rows.error());
  if (rows->rows.size() != 1 || rows->rows[0].empty()) {
    return core::Fail("sqlitedb: no user_version");
  }
  return AsInt(rows->rows[0][0]);
}

core::Error NewerVersionError(std::string_view name, int64_t version,
                              int64_t latest) {
  // The error chain holds one shared value, ErrNewerVersion, which callers
  // test for; ErrNotSupported is named in the text.
  return core::WrapAs(
      core::ErrNewerVersion,
      core::Sprintf("sqlitedb: %s has schema version %d, newer than this app's "
                    "%d: %s (%s)",
                    name, version, latest, core::ErrNewerVersion.Message(),
                    core::ErrNotSupported.Message()));
}

core::Result<void> Migrate(const core::Context& ctx, Conn& conn,
                           std::string_view name,
                           const std::vector<Migration>& migrations) {
  auto version = UserVersion(ctx, conn);
  if (!version) return core::Fail(version.error());
  int64_t latest = static_cast<int64_t>(migrations.size());
  if (*version > latest)
    return core::Fail(NewerVersionError(name, *version, latest));
  for (const Migration& m : migrations) {
    if (m.Version <= *version) continue;
    std::vector<Statement> statements;
    statements.reserve(m.Statements.size() + 1);
    for (const std::string& sql : m.Statements) statements.push_back({sql, {}});
    statements.push_back(
        {core::Sprintf("PRAGMA user_version = %d", m.Version), {}});
    if (auto r = conn.Transaction(ctx, statements); !r) {
      return core::Fail(core::Errorf("sqlitedb: %s: migration %d: %w", name,
                                     m.Version, r.error()));
    }
  }
  return {};
}

core::Result<void> IntegrityCheck(const core::Context& ctx, Conn& conn) {
  auto rows = conn.Query(ctx, "PRAGMA integrity_check");
  if (!rows) return core::Fail(rows.error());
  const auto& r = rows->rows;
  if (!r.empty() && !r[0].empty() && AsString(r[0][0]) == "ok") return {};
  std::string joined;
  for (size_t i = 0; i < r.size(); ++i) {
    if (i > 0) joined += "; ";
    if (!r[i].empty()) joined += AsString(r[i][0]);
  }
  return core::Fail(core::Sprintf("integrity check: %s", joined));
}

}  // namespace lumbra::store::sqlitedb
