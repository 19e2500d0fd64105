// Reading the current row of a running query.
#ifndef LUMBRA_STORE_SQLITEDB_ROW_H_
#define LUMBRA_STORE_SQLITEDB_ROW_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "store/sqlitedb/value.h"

struct sqlite3_stmt;

namespace lumbra::store::sqlitedb {

// The current row of a running query, valid only inside the callback that
// receives it. The typed reads convert as convert.h does, whatever the
// column's type.
class Row {
 public:
  int ColumnCount() const;
  std::string ColumnName(int col) const;
  bool IsNull(int col) const;
  Value Get(int col) const;
  int64_t Int(int col) const;
  double Float(int col) const;
  std::string Text(int col) const;
  std::optional<Bytes> Blob(int col) const;

 private:
  friend class Conn;
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  sqlite3_stmt* stmt_;
};

using RowFn = std::function<core::Result<void>(const Row&)>;

}  // namespace lumbra::store::sqlitedb

#endif  // LUMBRA_STORE_SQLITEDB_ROW_H_
