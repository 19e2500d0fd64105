#include "library/ingest/import_sources.h"

#include <algorithm>
#include <filesystem>

#include "core/format.h"
#include "core/id.h"
#include "core/paths.h"
#include "core/strings.h"
#include "library/catalogue/import_map_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/meta.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

constexpr std::string_view kSourceColumns =
    "id, kind, path, name, storage, state, created_at, updated_at";

// One row of kSourceColumns; the state is read whether it was stored as text
// or as bytes.
ImportSource scanSource(const std::vector<sqlitedb::Value>& row) {
  ImportSource s;
  s.ID = sqlitedb::AsString(row[0]);
  s.Kind = sqlitedb::AsString(row[1]);
  s.Path = sqlitedb::AsString(row[2]);
  s.Name = sqlitedb::AsString(row[3]);
  s.Storage = sqlitedb::AsString(row[4]);
  s.State = sqlitedb::AsString(row[5]);
  s.CreatedAt = sqlitedb::FromMS(row[6]);
  s.UpdatedAt = sqlitedb::FromMS(row[7]);
  return s;
}

// The source of (kind, cleaned path) on conn.
core::Result<std::optional<ImportSource>> sourceOn(sqlitedb::Conn& conn,
                                                   const core::Context& ctx,
                                                   std::string_view kind,
                                                   const std::string& path) {
  auto rows = conn.Query(ctx,
                         "SELECT " + std::string(kSourceColumns) +
                             " FROM import_sources WHERE kind = ? AND path = ?",
                         {sqlitedb::Value(kind), sqlitedb::Value(path)});
  if (!rows) return core::Fail(sqlitedb::Wrap("import source", rows.error()));
  if (rows->rows.empty()) return std::optional<ImportSource>();
  return std::optional<ImportSource>(scanSource(rows->rows.front()));
}

// Runs fn under the library's mutex, without sidecars or events.
core::Result<void> underMutex(Library& lib, const core::Context& ctx,
                          const std::function<core::Result<void>()>& fn) {
  return internal::Change(lib, ctx, 0, [&]() -> core::Result<Ids> {
    if (auto r = fn(); !r) return core::Fail(r.error());
    return Ids();
  });
}

}  // namespace

std::string CleanSourcePath(std::string_view path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(std::filesystem::path(std::string(path)),
                                       ec);
  std::string cleaned = core::CleanPath(ec ? std::string(path) : abs.string());
  while (cleaned.size() > 1 && cleaned.back() == '/') cleaned.pop_back();
  return cleaned;
}

core::Result<ImportSource> UseImportSource(Library& lib,
                                           const core::Context& ctx,
                                           std::string_view kind,
                                           std::string_view path,
                                           std::string_view name,
                                           std::string_view storage) {
  if (storage != kManaged && storage != kLinked) {
    return core::Fail(core::Errorf("import source: storage %q: %w", storage,
                                   core::ErrInvalidRequest));
  }
  std::string clean = CleanSourcePath(path);
  auto wrote = underMutex(lib, ctx, [&]() -> core::Result<void> {
    core::Time now = core::ToMilli(internal::Now(lib));
    auto r = internal::Writer(lib).Exec(
        ctx,
        "INSERT INTO import_sources (id, kind, path, name, storage, state, "
        "created_at, updated_at) VALUES (?, ?, ?, ?, ?, '{}', ?, ?) "
        "ON CONFLICT (kind, path) DO UPDATE SET name = excluded.name, "
        "storage = excluded.storage, updated_at = excluded.updated_at",
        {sqlitedb::Value(core::NewID(now)), sqlitedb::Value(kind),
         sqlitedb::Value(clean), sqlitedb::Value(name),
         sqlitedb::Value(storage), sqlitedb::MS(now), sqlitedb::MS(now)});
    if (!r) return core::Fail(sqlitedb::Wrap("import source", r.error()));
    return {};
  });
  if (!wrote) return core::Fail(wrote.error());
  auto got = sourceOn(internal::Writer(lib), ctx, kind, clean);
  if (!got) {
    return core::Fail(core::Errorf("import source %s: %w", clean, got.error()));
  }
  if (!*got) {
    return core::Fail(core::Errorf("import source %s: %w", clean,
                                   core::ErrNotFound));
  }
  return std::move(**got);
}

core::Result<std::optional<ImportSource>> ImportSourceAt(
    Library& lib, const core::Context& ctx, std::string_view kind,
    std::string_view path) {
  return sourceOn(internal::Reader(lib, ctx), ctx, kind,
                  CleanSourcePath(path));
}

core::Result<std::vector<ImportSource>> ImportSources(
    Library& lib, const core::Context& ctx) {
  auto rows = internal::Reader(lib, ctx).Query(
      ctx, "SELECT " + std::string(kSourceColumns) +
               " FROM import_sources ORDER BY updated_at DESC, id");
  if (!rows) return core::Fail(sqlitedb::Wrap("import sources", rows.error()));
  std::vector<ImportSource> out;
  out.reserve(rows->rows.size());
  for (const auto& row : rows->rows) out.push_back(scanSource(row));
  return out;
}

core::Result<void> SetImportSourceState(Library& lib, const core::Context& ctx,
                                        std::string_view source_id,
                                        std::string_view state) {
  std::string text(core::TrimSpace(state));
  if (text.empty()) text = "{}";
  return underMutex(lib, ctx, [&]() -> core::Result<void> {
    core::Time now = core::ToMilli(internal::Now(lib));
    auto r = internal::Writer(lib).Exec(
        ctx, "UPDATE import_sources SET state = ?, updated_at = ? WHERE id = ?",
        {sqlitedb::Value(text), sqlitedb::MS(now), sqlitedb::Value(source_id)});
    if (!r) return core::Fail(sqlitedb::Wrap("import source", r.error()));
    return {};
  });
}

core::Result<void> DeleteImportSource(Library& lib, const core::Context& ctx,
                                      std::string_view source_id) {
  return underMutex(lib, ctx, [&]() -> core::Result<void> {
    // The mappings go with their source (ON DELETE CASCADE).
    auto r = internal::Writer(lib).Exec(
        ctx, "DELETE FROM import_sources WHERE id = ?",
        {sqlitedb::Value(source_id)});
    if (!r) return core::Fail(sqlitedb::Wrap("import source", r.error()));
    return {};
  });
}

core::Result<std::map<std::string, ImportMapping>> ImportMappings(
    Library& lib, const core::Context& ctx, std::string_view source_id,
    std::string_view kind) {
  auto rows = internal::Reader(lib, ctx).Query(
      ctx,
      "SELECT kind, ext_id, kov_id, status, modified, base FROM import_map "
      "WHERE source_id = ? AND kind = ?",
      {sqlitedb::Value(source_id), sqlitedb::Value(kind)});
  if (!rows) return core::Fail(sqlitedb::Wrap("import map", rows.error()));
  std::map<std::string, ImportMapping> out;
  for (const auto& row : rows->rows) {
    ImportMapping m;
    m.Kind = sqlitedb::AsString(row[0]);
    m.ExtID = sqlitedb::AsString(row[1]);
    m.KovID = sqlitedb::AsString(row[2]);
    m.Status = sqlitedb::AsString(row[3]);
    m.Modified = sqlitedb::AsInt(row[4]);
    m.Base = sqlitedb::AsString(row[5]);
    std::string key = m.ExtID;
    out.emplace(std::move(key), std::move(m));
  }
  return out;
}

core::Result<void> SetImportMappings(
    Library& lib, const core::Context& ctx, std::string_view source_id,
    const std::vector<ImportMapping>& mappings) {
  if (mappings.empty()) return {};
  return underMutex(lib, ctx, [&]() -> core::Result<void> {
    core::Time now = core::ToMilli(internal::Now(lib));
    for (size_t start = 0; start < mappings.size(); start += kMappingSlice) {
      size_t end = std::min(mappings.size(), start + kMappingSlice);
      std::vector<sqlitedb::Statement> slice;
      slice.reserve(end - start);
      for (size_t i = start; i < end; ++i) {
        slice.push_back(upsertMapping(source_id, mappings[i], now));
      }
      auto r = internal::Writer(lib).Transaction(ctx, slice);
      if (!r) return core::Fail(sqlitedb::Wrap("import map", r.error()));
    }
    return {};
  });
}

}  // namespace lumbra::library
