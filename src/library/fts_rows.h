// The keyword rows an item's annotations, highlights and chapters give:
// slot 6 holds its annotation texts, slot 7 its chapter titles and slot 8
// its highlights, each segmented for the index (search::SegmentBigrams).
//
// The package's own helpers of the same subject are in fts_rows_internal.h.
#ifndef LUMBRA_LIBRARY_FTS_ROWS_H_
#define LUMBRA_LIBRARY_FTS_ROWS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "store/sqlitedb/args.h"

namespace lumbra::store::sqlitedb {
class Tx;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// Item id -> the text of one of its keyword rows.
using RowTexts = std::map<std::string, std::string>;

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_FTS_ROWS_H_
