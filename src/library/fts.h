// The keyword index row of an item's own data: slot 0 of items_fts, with its
// name, tags, note and source, each written in the index's form
// (search::SegmentBigrams).
#ifndef LUMBRA_LIBRARY_FTS_H_
#define LUMBRA_LIBRARY_FTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "store/sqlitedb/args.h"

namespace lumbra::library {

// The tags text of an item: the distinct names (compared exactly), sorted
// without regard to letter case, joined by single spaces.
std::string joinTagNames(const std::vector<std::string>& names);

// The three statements that rewrite an item's metadata row: its tags_text,
// then the delete and the insert of row rid << 4 with the name, the tags,
// the note (cut to 65,536 bytes at a character boundary) and the source,
// each through search::SegmentBigrams. They belong in one transaction.
std::vector<store::sqlitedb::Statement> metaRow(std::string_view id,
                                                std::string_view name,
                                                std::string_view note,
                                                std::string_view source,
                                                std::string_view tags);

// The source text of the keyword row: the address and the application
// joined by a space, trimmed.
std::string sourceText(std::string_view url, std::string_view app);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_FTS_H_
