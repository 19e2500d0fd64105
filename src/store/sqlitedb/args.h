// Helpers for the arguments and the text of statements.
#ifndef LUMBRA_STORE_SQLITEDB_ARGS_H_
#define LUMBRA_STORE_SQLITEDB_ARGS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/timeutil.h"
#include "store/sqlitedb/value.h"

namespace lumbra::store::sqlitedb {

// A statement's text with its positional arguments.
struct Statement {
  std::string sql;
  Args args;
};

// The time as whole milliseconds since the Unix epoch, a fraction of a
// millisecond dropped toward the past; the zero time (core::Time{}) as NULL.
Value MS(core::Time t);

// An empty text as NULL, any other text as itself.
Value Nullable(std::string_view text);

// The query with " LIMIT ? OFFSET ?" and two arguments appended: the limit
// (-1, no limit, when it is at most 0) and the offset (0 when negative). When
// neither a limit nor an offset above 0 is given the query passes unchanged.
Statement Page(std::string sql, Args args, int64_t limit, int64_t offset);

// Accepts an id that is one path element: not empty, not "." or "..", without
// "/", "\" or NUL. Otherwise "id %q: %w" with core::ErrInvalidRequest.
core::Result<void> ValidID(std::string_view id);

}  // namespace lumbra::store::sqlitedb

#endif  // LUMBRA_STORE_SQLITEDB_ARGS_H_
