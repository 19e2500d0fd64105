// Lists passed into SQL statements: as one JSON array text read by
// json_each, as a list of "?" marks, or cut into pieces of a bounded length,
// so that a list of any length is one statement or a bounded number of them.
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

// The JSON array text of the values ("[]" for none), bound as one argument
// to kJSONEach.
std::string jsonList(const std::vector<std::string>& values);
std::string jsonList(const std::vector<int64_t>& values);

// A parenthesised list of "?" marks with its arguments.
struct inList {
  std::string marks;           // "(?,?,?)"; "()" for no entry
  store::sqlitedb::Args args;  // the entries, in order
};

// "(" + one "?" per entry separated by "," + ")", and the entries as the
// statement's arguments in order.
inList inMarks(const std::vector<std::string>& values);

// n question marks separated by commas, the empty text for 0: the
// placeholders of an IN clause or of a VALUES list.
std::string marks(size_t n);

// The values cut into consecutive pieces of at most kChunkSize entries, in
// order; the last piece holds the rest. No values give no piece.
std::vector<std::vector<std::string>> chunks(
    const std::vector<std::string>& values);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_LISTS_H_
