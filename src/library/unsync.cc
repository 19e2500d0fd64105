#include "library/unsync.h"
#include "library/unsync_internal.h"

#include "core/format.h"
#include "core/log.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

constexpr std::string_view kItemsPrefix = "items/";
constexpr std::string_view kItemSuffix = "/item.json";
constexpr std::string_view kBoardsPrefix = "boards/";
constexpr std::string_view kBoardSuffix = ".json";

// The middle of key between prefix and suffix when it is one path element.
std::optional<std::string> keyMiddle(std::string_view key,
                                     std::string_view prefix,
                                     std::string_view suffix) {
  if (key.size() <= prefix.size() + suffix.size() ||
      !key.starts_with(prefix) || !key.ends_with(suffix)) {
    return std::nullopt;
  }
  std::string_view id =
      key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());
  if (id.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(id);
}

}  // namespace

std::string itemKey(std::string_view id) {
  return std::string(kItemsPrefix) + std::string(id) + std::string(kItemSuffix);
}

std::optional<std::string> keyItem(std::string_view key) {
  return keyMiddle(key, kItemsPrefix, kItemSuffix);
}

std::string boardKey(std::string_view id) {
  return std::string(kBoardsPrefix) + std::string(id) +
         std::string(kBoardSuffix);
}

std::optional<std::string> keyBoard(std::string_view key) {
  return keyMiddle(key, kBoardsPrefix, kBoardSuffix);
}

core::Result<void> UnsyncSet::load(const core::Context& ctx,
                                   sqlitedb::Conn& db) {
  db_ = &db;
  keys_.clear();
  cursor_.clear();
  auto rows = db.Query(ctx, "SELECT path FROM unsynced_sidecars");
  if (!rows) return core::Fail(rows.error());
  for (const auto& row : rows->rows) keys_.insert(sqlitedb::AsString(row[0]));
  return {};
}

core::Result<void> UnsyncSet::pendOn(sqlitedb::Tx& tx,
                                     const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    auto r = tx.Exec(
        "INSERT OR IGNORE INTO unsynced_sidecars (path) VALUES (?)", {key});
    if (!r) return core::Fail(r.error());
  }
  return {};
}

core::Result<void> UnsyncSet::pend(const core::Context& ctx,
                                   const std::vector<std::string>& keys) {
  if (db_ == nullptr) return core::Fail("library: the sidecar record is not open");
  return db_->InTransaction(
      ctx, [&](sqlitedb::Tx& tx) { return pendOn(tx, keys); });
}

void UnsyncSet::unpend(const core::Context& ctx,
                       const std::vector<std::string>& keys) {
  std::vector<Outcome> done;
  for (const std::string& key : keys) {
    if (!keys_.contains(key)) done.push_back({key, {}});
  }
  record(ctx, done);
}

void UnsyncSet::record(const core::Context& ctx,
                       const std::vector<Outcome>& outcomes) {
  if (outcomes.empty()) return;
  std::vector<sqlitedb::Statement> statements;
  for (const Outcome& o : outcomes) {
    if (!o.result && !core::Is(o.result.error(), core::ErrInvalidRequest)) {
      keys_.insert(o.key);
      statements.push_back(
          {"INSERT OR IGNORE INTO unsynced_sidecars (path) VALUES (?)",
           {o.key}});
    } else {
      keys_.erase(o.key);
      statements.push_back(
          {"DELETE FROM unsynced_sidecars WHERE path = ?", {o.key}});
    }
  }
  if (db_ == nullptr) return;
  if (auto r = db_->Transaction(ctx, statements); !r) {
    // Failures are still retried while the library stays open; at worst
    // the next open writes sidecars that are already right.
    core::Log(core::kWarning,
              core::Sprintf("library: recording sidecar writes: %v", r.error()));
  }
}

void UnsyncSet::forget(const core::Context& ctx, const std::string& key) {
  if (!keys_.contains(key)) return;
  record(ctx, {{key, {}}});
}

std::vector<std::string> UnsyncSet::next(size_t max,
                                         const std::set<std::string>& skip) {
  std::vector<std::string> out;
  auto it = keys_.upper_bound(cursor_);
  for (size_t n = 0; n < keys_.size() && out.size() < max; ++n, ++it) {
    if (it == keys_.end()) it = keys_.begin();
    if (skip.contains(*it)) continue;
    out.push_back(*it);
    cursor_ = *it;
  }
  return out;
}

}  // namespace lumbra::library
