// How the package reads a library database: one query interface, the
// connection that implements it, and the scope of a search as a query.
#ifndef LUMBRA_SEARCH_DB_H_
#define LUMBRA_SEARCH_DB_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "store/sqlitedb/value.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::search {

// One result row: integers as 64-bit integers, blobs as bytes, NULL as an
// empty value.
using DBRow = std::vector<store::sqlitedb::Value>;
// The rows of a query.
using DBRows = std::vector<DBRow>;

// The query interface through which the package reads a library database.
// Implementations must allow calls from several tasks at once.
class DB {
 public:
  virtual ~DB() = default;

  // Runs one statement with `args` bound to its placeholders and returns all
  // its rows: integers as 64-bit integers, blobs as bytes, NULL as a null
  // value. The error is the database's, unwrapped.
  virtual core::Result<DBRows> Rows(const core::Context& ctx,
                                    std::string_view sql,
                                    const store::sqlitedb::Args& args) = 0;
};

// The DB of one open connection, which it does not own.
class ConnDB : public DB {
 public:
  explicit ConnDB(store::sqlitedb::Conn& conn) : conn_(conn) {}

  core::Result<DBRows> Rows(const core::Context& ctx, std::string_view sql,
                            const store::sqlitedb::Args& args) override;

 private:
  store::sqlitedb::Conn& conn_;
};

// The scope of a search: a SELECT whose one column is the row ids of the
// items the search may return, with the arguments of its placeholders. It is
// built by the program, never from the user's text.
struct Restrict {
  std::string SQL;
  store::sqlitedb::Args Args;
};

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_DB_H_
