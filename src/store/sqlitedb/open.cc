#include "store/sqlitedb/open.h"

#include "core/format.h"
#include "store/sqlitedb/schema.h"

namespace lumbra::store::sqlitedb {

namespace {

constexpr const char* kPragmas[] = {
    "PRAGMA journal_mode = WAL",
    "PRAGMA synchronous = NORMAL",
    "PRAGMA foreign_keys = ON",
    "PRAGMA journal_size_limit = 8388608",
};

}  // namespace

core::Result<std::unique_ptr<Conn>> OpenWith(
    const core::Context& ctx, std::string_view path,
    const std::vector<Migration>& migrations,
    const BeforeMigrate& before_migrate) {
  auto opened = Conn::Open(path, /*read_only=*/false);
  if (!opened) return core::Fail(opened.error());
  std::unique_ptr<Conn> conn = std::move(*opened);
  auto fail = [&conn](core::Error err) {
    (void)conn->Close();
    return core::Fail(std::move(err));
  };

  int64_t latest = static_cast<int64_t>(migrations.size());
  // A newer database is refused before the journal mode is switched, since
  // that switch alone rewrites the file's header.
  auto version = UserVersion(ctx, *conn);
  if (!version) return fail(version.error());
  if (*version > latest) return fail(NewerVersionError(path, *version, latest));

  for (const char* pragma : kPragmas) {
    if (auto r = conn->Query(ctx, pragma); !r) {
      return fail(core::Errorf("sqlitedb: %s: %w", pragma, r.error()));
    }
  }
  if (before_migrate && *version > 0 && *version < latest) {
    if (auto r = before_migrate(ctx, *conn, *version, latest); !r) {
      return fail(r.error());
    }
  }
  if (auto r = Migrate(ctx, *conn, path, migrations); !r)
    return fail(r.error());
  return conn;
}

core::Result<std::unique_ptr<Conn>> OpenReader(const core::Context& ctx,
                                               std::string_view path,
                                               int64_t cache_mib) {
  auto opened = Conn::Open(path, /*read_only=*/true);
  if (!opened)
    return core::Fail(core::Errorf("sqlitedb: reader: %w", opened.error()));
  std::unique_ptr<Conn> conn = std::move(*opened);
  std::string pragma =
      core::Sprintf("PRAGMA cache_size = %d", -cache_mib * 1024);
  if (auto r = conn->Query(ctx, pragma); !r) {
    (void)conn->Close();
    return core::Fail(core::Errorf("sqlitedb: reader: %w", r.error()));
  }
  return conn;
}

}  // namespace lumbra::store::sqlitedb
