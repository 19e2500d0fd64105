// Keyword matching: the items whose texts in a library's full-text index
// hold the terms of a parsed search, and how much of the search each covers.
//
// The index is an FTS5 table whose rows are in the SegmentBigrams form and
// whose rowid packs an item's row id and a slot: rid << SlotBits | slot (slot
// 0 the item's own metadata, the others its OCR, document, transcript and
// other texts). User text reaches the index only inside double-quoted
// phrases with every inner quote doubled, bound as the MATCH argument.
#ifndef LUMBRA_SEARCH_KEYWORDS_H_
#define LUMBRA_SEARCH_KEYWORDS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "search/db.h"
#include "search/parse.h"

namespace lumbra::search {

// One item found by keyword.
struct WordMatch {
  int32_t Item = 0;     // the item's row id
  int Rank = 0;         // 1 for the first item met in the candidate rows, ...
  double Coverage = 0;  // the share of the search the item matched, 0 to 1
  int Slot = 0;         // the slot of the item's first candidate row
  uint32_t Slots = 0;   // bit s set for every slot s among its candidate rows

  bool operator==(const WordMatch&) const = default;
};

// Whether an item may be returned, by its row id.
using Admit = std::function<bool(int32_t)>;

// The matched items by row id: their position in the list of matches.
using MatchedItems = std::unordered_map<int32_t, size_t>;

// The settings of keyword matching. The defaults are the library's.
struct FTS {
  std::string Table = "items_fts";  // the FTS5 table
  unsigned SlotBits = 4;            // low bits of a rowid holding the slot
  // The ordering of candidate rows, ascending best first; the column weights
  // are name 10, tags 5, note 2, source 1, body 1.
  std::string Rank = "bm25(items_fts, 10, 5, 2, 1, 1)";
  int MaxRows = 1000;  // most rows read by one candidate query
  int MaxItems = 300;  // most items returned

  // The items that hold the terms of `parsed`, in the order of their best
  // rows, at most MaxItems. An item must be admitted by `admit` (when given)
  // and, with `scope`, be among its row ids. Coverage adds each term's
  // weight for an item holding the term as a phrase in one of its texts, and
  // 0.8 of it for one holding only the term's pairs of characters apart. No
  // terms give no matches and run no query. A database failure is returned
  // unchanged, with no matches. SlotBits above 5 (more slots than bits in
  // WordMatch::Slots) is an invalid request.
  core::Result<std::vector<WordMatch>> Words(const core::Context& ctx, DB& db,
                                             const Restrict* scope,
                                             const Admit& admit,
                                             const Parsed& parsed) const;

  // The MATCH expression of one term or gram. One CJK character c gives
  // ("c" OR "c"*), matching it alone or beginning a pair; any other text its
  // bigramPhrase in double quotes, inner quotes doubled, followed by "*" when
  // `prefix` is set.
  static std::string Phrase(std::string_view text, bool prefix);

  // The expression requiring every gram anywhere in one row: the Phrase of
  // each gram joined by " AND ", in parentheses.
  static std::string parts(const std::vector<Gram>& grams);

  // The rowids of the best MaxRows rows matching any of the expressions (in
  // the `scope` when given), best first.
  core::Result<std::vector<int64_t>> candidates(
      const core::Context& ctx, DB& db, const std::vector<std::string>& exprs,
      const Restrict* scope) const;

  // The items of `matched` that have a row matching the expression, each
  // once, in the order of the first such row; every row of the table counts.
  core::Result<std::vector<int32_t>> gramItems(
      const core::Context& ctx, DB& db, std::string_view expr,
      const MatchedItems& matched) const;
};

// The query form of a term: each run of CJK characters as its overlapping
// pairs (a lone character as itself), other characters unchanged, tokens
// joined by single spaces. "红色花朵" gives "红色 色花 花朵".
std::string bigramPhrase(std::string_view text);

// The integers of a one-value result: a text of comma-separated decimals
// (a piece that is no number reads 0), or one integer; empty for no row, an
// empty text, NULL or any other value.
std::vector<int64_t> ints(const DBRows& rows);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_KEYWORDS_H_
