// The CSV export of items: a UTF-8 file with a byte-order mark that
// spreadsheet programs open directly, one record per item.
//
// The package's own helpers of the same subject are in csv_internal.h.
#ifndef LUMBRA_LIBRARY_INGEST_CSV_H_
#define LUMBRA_LIBRARY_INGEST_CSV_H_

#include <iosfwd>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// Writes EF BB BF, the header record (Name, Path, Kind, Format, Width,
// Height, Duration, Size, Tags, Folders, Rating, Note, Source, Added,
// Colour) and one record per item in the order given, each ending in a line
// feed. Tags are the item's accepted tags, folders the names of those that
// hold it (unnamed ones left out), Path its file (the placeholder when it
// may not be read), Added the local date and time "YYYY-MM-DD hh:mm:ss".
// A text that a spreadsheet would run as a formula (beginning with "=",
// "+", "-", "@", a tab or a carriage return) gets a leading "'". Failures:
// the folders' or an item's organisation that cannot be read ("csv"), the
// output's ("csv: writing: ..."), the context's between two records; what was
// written before stays in the output.
core::Result<void> WriteCSV(const Library& lib, const core::Context& ctx,
                            const std::vector<Item>& items, std::ostream& out);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_CSV_H_
