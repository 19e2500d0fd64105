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

}  // namespace

std::string itemKey(std::string_view id) {
  return std::string(kItemsPrefix) + std::string(id) + std::string(kItemSuffix);
}

std::optional<std::string> keyItem(std::string_view key) {
  if (key.size() <= kItemsPrefix.size() + kItemSuffix.size() ||
      !key.starts_with(kItemsPrefix) || !key.ends_with(kItemSuffix)) {
    return std::nullopt;
  }
  std::string_view id =
      key.substr(kItemsPrefix.size(),
                 key.size() - kItemsPrefix.size() - kItemSuffix.size());
  if (id.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(id);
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

void UnsyncSet::note(const core::Context& ctx, const std::string& key,
                     const core::Result<void>& result) {
  if (!result && !core::Is(result.error(), core::ErrInvalidRequest)) {
    remember(ctx, key);
  } else {
    forget(ctx, key);
  }
}

void UnsyncSet::remember(const core::Context& ctx, const std::string& key) {
  if (!keys_.insert(key).second || db_ == nullptr) return;
  auto r = db_->Exec(
      ctx, "INSERT OR IGNORE INTO unsynced_sidecars (path) VALUES (?)", {key});
  if (!r) {
    // Still retried while the library stays open.
    core::Log(core::kWarning,
              core::Sprintf("library: remembering the unwritten sidecar %s: %v",
                            key, r.error()));
  }
}

void UnsyncSet::forget(const core::Context& ctx, const std::string& key) {
  if (keys_.erase(key) == 0 || db_ == nullptr) return;
  auto r =
      db_->Exec(ctx, "DELETE FROM unsynced_sidecars WHERE path = ?", {key});
  if (!r) {
    // At worst the next open writes a sidecar that is already right.
    core::Log(core::kWarning,
              core::Sprintf("library: forgetting the written sidecar %s: %v",
                            key, r.error()));
  }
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
