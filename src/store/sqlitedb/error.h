// SQLite failures as errors, and their mapping onto the shared error values.
#ifndef LUMBRA_STORE_SQLITEDB_ERROR_H_
#define LUMBRA_STORE_SQLITEDB_ERROR_H_

#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace lumbra::store::sqlitedb {

// The details every SQLite failure carries (core::Error::As<SqliteError>()).
struct SqliteError {
  int code = 0;           // the primary result code (SQLITE_CONSTRAINT = 19)
  int extended_code = 0;  // the extended result code (SQLITE_CONSTRAINT_UNIQUE)
  std::string message;    // SQLite's message
};

// A failure of SQLite: "<message> (<extended code>)" with its details.
core::Error SqliteFailure(int code, int extended_code, std::string message);

// An operation on a connection that was closed.
extern const core::Error ErrClosed;

// Labels a database failure with the operation and its object ("job <id>",
// "jobs"). Unique and primary-key failures become "%s: %w: %w" with
// core::ErrAlreadyExists; plain, check, foreign-key and not-null constraint
// failures the same with core::ErrInvalidRequest; every other error "%s: %w".
// The SQLite details stay reachable through As<SqliteError>().
core::Error Wrap(std::string_view label, const core::Error& err);

// Wrap of the error of r; a value passes unchanged.
template <typename T>
core::Result<T> Wrap(std::string_view label, core::Result<T> r) {
  if (r) return r;
  return core::Fail(Wrap(label, r.error()));
}

}  // namespace lumbra::store::sqlitedb

#endif  // LUMBRA_STORE_SQLITEDB_ERROR_H_
