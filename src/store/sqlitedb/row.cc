#include "store/sqlitedb/row.h"

#include <sqlite3.h>

#include <string_view>

#include "store/sqlitedb/convert.h"

namespace lumbra::store::sqlitedb {

namespace {

std::string_view ColumnText(sqlite3_stmt* stmt, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  int n = sqlite3_column_bytes(stmt, col);
  if (p == nullptr || n <= 0) return {};
  return std::string_view(p, static_cast<size_t>(n));
}

Bytes ColumnBytes(sqlite3_stmt* stmt, int col) {
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, col));
  int n = sqlite3_column_bytes(stmt, col);
  if (p == nullptr || n <= 0) return {};
  return Bytes(p, p + n);
}

}  // namespace

int Row::ColumnCount() const { return sqlite3_column_count(stmt_); }

std::string Row::ColumnName(int col) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return name != nullptr ? name : "";
}

bool Row::IsNull(int col) const {
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

Value Row::Get(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt_, col);
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, col);
    case SQLITE_TEXT:
      return ColumnText(stmt_, col);
    case SQLITE_BLOB:
      return ColumnBytes(stmt_, col);
    default:
      return Value();
  }
}

int64_t Row::Int(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt_, col);
    case SQLITE_FLOAT:
      return AsInt(sqlite3_column_double(stmt_, col));
    case SQLITE_TEXT:
      return ParseInt(ColumnText(stmt_, col));
    default:
      return 0;
  }
}

double Row::Float(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, col);
    case SQLITE_INTEGER:
      return static_cast<double>(sqlite3_column_int64(stmt_, col));
    case SQLITE_TEXT:
      return ParseFloat(ColumnText(stmt_, col));
    default:
      return 0;
  }
}

std::string Row::Text(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_TEXT:
      return std::string(ColumnText(stmt_, col));
    case SQLITE_BLOB: {
      Bytes b = ColumnBytes(stmt_, col);
      return std::string(b.begin(), b.end());
    }
    default:
      return AsString(Get(col));
  }
}

std::optional<Bytes> Row::Blob(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_BLOB:
      return ColumnBytes(stmt_, col);
    case SQLITE_TEXT: {
      std::string_view s = ColumnText(stmt_, col);
      return Bytes(s.begin(), s.end());
    }
    default:
      return std::nullopt;
  }
}

}  // namespace lumbra::store::sqlitedb
