// The library package's own helpers beside smart_rows.h, for its files only.
#ifndef LUMBRA_LIBRARY_MODEL_SMART_ROWS_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_SMART_ROWS_INTERNAL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "store/sqlitedb/args.h"
#include "library/model/smart_rows.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The query column of a search text: {"text": <text>}.
std::string filterQuery(std::string_view text);

// The rules with the white space between their tokens removed and every
// token kept as written; "{}" when empty, null, no JSON or nested deeper
// than rules::kMaxJSONDepth.
std::string compactRules(std::string_view rules);

// The INSERT of one smart folder row: the name cleaned (cleanNameLogged "smart
// folder", 255), the rules compacted (the white space between tokens
// dropped, every token kept as written; "{}" when empty, null, no JSON or
// nested deeper than rules::kMaxJSONDepth), an empty parent as NULL, the
// times in Unix milliseconds.
store::sqlitedb::Statement insertSmartFolder(const SmartFolder& folder);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_SMART_ROWS_INTERNAL_H_
