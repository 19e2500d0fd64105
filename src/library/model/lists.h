// Lists passed into SQL statements: as one JSON array text read by
// json_each, as a list of "?" marks, or cut into pieces of a bounded length,
// so that a list of any length is one statement or a bounded number of them.
//
// The package's own helpers of the same subject are in lists_internal.h.
#ifndef LUMBRA_LIBRARY_MODEL_LISTS_H_
#define LUMBRA_LIBRARY_MODEL_LISTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlitedb/value.h"

namespace lumbra::library {

// The most entries of one piece given by chunks.
inline constexpr size_t kChunkSize = 500;

// The SQL that reads the entries of one bound JSON array text:
// "... IN (SELECT value FROM json_each(?))".
inline constexpr std::string_view kJSONEach =
    "(SELECT value FROM json_each(?))";

// A parenthesised list of "?" marks with its arguments.
struct InList {
  std::string marks;           // "(?,?,?)"; "()" for no entry
  store::sqlitedb::Args args;  // the entries, in order
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_LISTS_H_
