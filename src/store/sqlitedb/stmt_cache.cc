#include "store/sqlitedb/stmt_cache.h"

#include <sqlite3.h>

#include <cstdint>

namespace lumbra::store::sqlitedb {

StmtCache::Lease::Lease(Lease&& other) noexcept
    : cache_(other.cache_),
      entry_(other.entry_),
      stmt_(other.stmt_),
      tail_(other.tail_) {
  other.cache_ = nullptr;
  other.entry_ = nullptr;
  other.stmt_ = nullptr;
}

StmtCache::Lease::~Lease() {
  if (cache_ != nullptr) cache_->Release(*this);
}

int StmtCache::Prepare(std::string_view sql, Lease* lease) {
  if (auto it = index_.find(sql); it != index_.end() && !it->second->busy) {
    entries_.splice(entries_.begin(), entries_, it->second);
    Entry& e = *it->second;
    e.busy = true;
    lease->cache_ = this;
    lease->entry_ = &e;
    lease->stmt_ = e.stmt;
    lease->tail_ = sql.substr(e.tail);
    return SQLITE_OK;
  }
  if (sql.size() > static_cast<size_t>(INT32_MAX)) return SQLITE_TOOBIG;
  bool cached = index_.contains(sql);
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc =
      sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                         cached ? 0 : SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return rc;
  }
  size_t used =
      tail != nullptr ? static_cast<size_t>(tail - sql.data()) : sql.size();
  lease->cache_ = this;
  lease->stmt_ = stmt;
  lease->tail_ = sql.substr(used);
  if (stmt == nullptr || cached || capacity_ == 0) return SQLITE_OK;
  Evict();
  entries_.push_front(Entry{std::string(sql), stmt, used, true});
  index_.emplace(entries_.front().sql, entries_.begin());
  lease->entry_ = &entries_.front();
  return SQLITE_OK;
}

void StmtCache::Release(Lease& lease) {
  if (lease.stmt_ == nullptr) return;
  if (lease.entry_ == nullptr) {
    sqlite3_finalize(lease.stmt_);
    return;
  }
  sqlite3_reset(lease.stmt_);
  sqlite3_clear_bindings(lease.stmt_);
  lease.entry_->busy = false;
}

void StmtCache::Evict() {
  // Drops the least recently used idle statements until there is room; a
  // statement still lent out stays.
  auto it = entries_.end();
  while (entries_.size() >= capacity_ && it != entries_.begin()) {
    --it;
    if (it->busy) continue;
    index_.erase(it->sql);
    sqlite3_finalize(it->stmt);
    it = entries_.erase(it);
  }
}

void StmtCache::Clear() {
  for (Entry& e : entries_) sqlite3_finalize(e.stmt);
  index_.clear();
  entries_.clear();
}

bool BlankSQL(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
        c == '\v' || c == ';') {
      ++i;
    } else if (sql.substr(i, 2) == "--") {
      size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (sql.substr(i, 2) == "/*") {
      size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace lumbra::store::sqlitedb
