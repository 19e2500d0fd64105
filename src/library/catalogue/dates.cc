#include "library/catalogue/dates.h"
#include "library/catalogue/dates_internal.h"

#include <chrono>

#include "core/format.h"
#include "library/library.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"
#include "library/library_internal.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// How far past the library's clock a date added may lie.
constexpr auto kAheadLimit = std::chrono::hours(24);

// RFC 3339 to the second, in the local zone: what the date errors show.
std::string secondsText(core::Time t) {
  return core::FormatRFC3339(
      core::Time(std::chrono::floor<std::chrono::seconds>(t)));
}

}  // namespace

core::Time earliestAddedAt() {
  // 1800-01-01 00:00:00 UTC: 62,091 days (170 years, 41 leap days) before
  // the Unix epoch.
  return core::Time(std::chrono::seconds(-62091LL * 86400));
}

core::Result<void> CheckAddedAt(const Library& lib, core::Time t) {
  if (t == core::Time{} || t < earliestAddedAt()) {
    return core::Fail(core::Errorf("date added %s: too early: %w",
                                   secondsText(t), core::ErrInvalidRequest));
  }
  if (t > internal::Now(lib) + kAheadLimit) {
    return core::Fail(core::Errorf("date added %s: in the future: %w",
                                   secondsText(t), core::ErrInvalidRequest));
  }
  return {};
}

core::Result<void> SetAddedAt(Library& lib, const core::Context& ctx,
                              const std::map<std::string, core::Time>& dates) {
  for (const auto& [id, t] : dates) {
    if (auto valid = sqlitedb::ValidID(id); !valid) {
      return core::Fail(valid.error());
    }
    if (auto ok = CheckAddedAt(lib, t); !ok) {
      return core::Fail(core::Errorf("item %s: %w", id, ok.error()));
    }
  }
  if (dates.empty()) return {};
  return internal::Change(
      lib, ctx, changeItems, [&]() -> core::Result<std::vector<std::string>> {
        const int64_t updated = core::UnixMilli(internal::Now(lib));
        std::vector<sqlitedb::Statement> statements;
        std::vector<std::string> ids;
        for (const auto& [id, t] : dates) {
          sqlitedb::Value ms = sqlitedb::MS(t);
          statements.push_back(
              {"UPDATE items SET original_added_at = CASE WHEN "
               "coalesce(original_added_at, added_at) = ? THEN NULL ELSE "
               "coalesce(original_added_at, added_at) END, added_at = ?, "
               "updated_at = ? WHERE id = ?",
               {ms, ms, updated, id}});
          ids.push_back(id);
        }
        auto r = internal::Writer(lib).Transaction(ctx, statements);
        if (!r) return core::Fail(sqlitedb::Wrap("date added", r.error()));
        return ids;
      });
}

core::Result<void> RestoreAddedAt(Library& lib, const core::Context& ctx,
                                  const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    if (auto valid = sqlitedb::ValidID(id); !valid) {
      return core::Fail(valid.error());
    }
  }
  if (ids.empty()) return {};
  return internal::Change(
      lib, ctx, changeItems, [&]() -> core::Result<std::vector<std::string>> {
        const int64_t updated = core::UnixMilli(internal::Now(lib));
        std::vector<sqlitedb::Statement> statements;
        for (const std::string& id : ids) {
          statements.push_back(
              {"UPDATE items SET added_at = original_added_at, "
               "original_added_at = NULL, updated_at = ? "
               "WHERE id = ? AND original_added_at IS NOT NULL",
               {updated, id}});
        }
        auto r = internal::Writer(lib).Transaction(ctx, statements);
        if (!r) return core::Fail(sqlitedb::Wrap("date added", r.error()));
        return ids;
      });
}

}  // namespace lumbra::library
