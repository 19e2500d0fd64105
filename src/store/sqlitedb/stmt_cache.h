// Prepared statements kept per connection, so that a statement run again and
// again (a batch of inserts) is compiled once. Used under the connection's
// lock only.
#ifndef LUMBRA_STORE_SQLITEDB_STMT_CACHE_H_
#define LUMBRA_STORE_SQLITEDB_STMT_CACHE_H_

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace lumbra::store::sqlitedb {

class StmtCache {
 public:
  struct Entry {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    size_t tail = 0;  // bytes of sql that the statement took
    bool busy = false;
  };

  // A prepared statement lent for one run: reset, its bindings cleared and
  // given back (or finalized) when the lease ends.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    ~Lease();

    // The statement, or nullptr when the text held no statement.
    sqlite3_stmt* stmt() const { return stmt_; }
    // The text after the statement.
    std::string_view tail() const { return tail_; }

   private:
    friend class StmtCache;
    StmtCache* cache_ = nullptr;
    Entry* entry_ = nullptr;  // the cache entry; nullptr for a one-off
    sqlite3_stmt* stmt_ = nullptr;
    std::string_view tail_;
  };

  StmtCache(sqlite3* db, size_t capacity) : db_(db), capacity_(capacity) {}
  StmtCache(const StmtCache&) = delete;
  StmtCache& operator=(const StmtCache&) = delete;
  ~StmtCache() { Clear(); }

  // Prepares the first statement of sql into *lease; returns SQLite's result
  // code. A statement still lent out is prepared again as a one-off.
  int Prepare(std::string_view sql, Lease* lease);

  // Finalizes every statement kept.
  void Clear();

 private:
  void Release(Lease& lease);
  void Evict();

  sqlite3* db_;
  size_t capacity_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

// True when the text holds no statement: only white space, comments and ";".
bool BlankSQL(std::string_view sql);

}  // namespace lumbra::store::sqlitedb

#endif  // LUMBRA_STORE_SQLITEDB_STMT_CACHE_H_
