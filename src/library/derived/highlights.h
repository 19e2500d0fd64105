// Highlights: passages of an item's text (a text file's, a note's, a saved
// page's article or a PDF page's) marked with a colour and, when the user
// wrote about them, a note. A passage is found again by its quote and the
// words just before and after it; its start and end are a hint.
//
// Every write goes through the library's write funnel, changes the rows and
// the item's highlight keyword row (slot 8) in one transaction, rewrites the
// item's item.json and announces the item as "items". Reads take no lock.
//
// The package's own helpers of the same subject are in highlights_internal.h.
#ifndef LUMBRA_LIBRARY_DERIVED_HIGHLIGHTS_H_
#define LUMBRA_LIBRARY_DERIVED_HIGHLIGHTS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/sidecar/sidecar.h"
#include "search/parse.h"

namespace lumbra::library {

class Library;

// A highlight with the id of the item it belongs to: the record of listings
// across items.
struct ItemHighlight : Highlight {
  std::string Item;  // "item"

  bool operator==(const ItemHighlight&) const = default;
};

// What AllHighlights lists.
struct HighlightQuery {
  std::vector<std::string> Items;  // empty: every item
  bool IncludeArchived = false;    // archived items too (always when Items)
  std::string Color;               // empty: any colour
  int64_t Limit = 0;               // 0 or less: 100
  std::string Before;              // the cursor of the page before; "" first
};

// One page of AllHighlights.
struct HighlightPage {
  std::vector<ItemHighlight> Highlights;
  std::string Next;  // the cursor of the next page; "" when none
};

// The item's highlights by page, start, creation time and id. Failure:
// "highlights".
core::Result<std::vector<Highlight>> Highlights(Library& lib,
                                                const core::Context& ctx,
                                                std::string_view id);

// One highlight with its item id. None: "highlight %s: %w"
// (core::ErrNotFound); failure: "highlight".
core::Result<ItemHighlight> HighlightByID(Library& lib,
                                          const core::Context& ctx,
                                          std::string_view highlight_id);

// Adds a highlight to the item: a new id and both times from the library
// clock (whole milliseconds), then Highlight::clean (its refusal is returned
// and nothing written). A missing item fails with "item %s: %w"
// (core::ErrNotFound); a database failure: "highlight". Returns the stored
// highlight.
core::Result<Highlight> AddHighlight(Library& lib, const core::Context& ctx,
                                     std::string_view id, Highlight highlight);

// Adds several highlights in one transaction, each with a new id, all with
// one time; those that fail Highlight::clean are skipped. Returns how many
// were stored; none left: 0, nothing written, nothing announced. Failures as
// AddHighlight's, labelled "highlights".
core::Result<int64_t> AddHighlights(Library& lib, const core::Context& ctx,
                                    std::string_view id,
                                    std::vector<Highlight> highlights);

// Replaces colour, quote, prefix, suffix, start, end, page and note of the
// item's highlight highlight.ID, after Highlight::clean, and sets its
// change time. Not the item's: "highlight %s: %w" (core::ErrNotFound);
// failure: "highlight".
core::Result<void> UpdateHighlight(Library& lib, const core::Context& ctx,
                                   std::string_view id, Highlight highlight);

// Stores new anchors (quote, prefix, suffix, start, end) of the item's
// highlights, leaving colour, note, page and change time alone; entries that
// fail Highlight::clean or name no highlight of the item are skipped. An
// empty list does nothing; otherwise the item's item.json is rewritten and
// announced even when every entry was skipped. Failure: "highlights".
core::Result<void> MoveHighlights(Library& lib, const core::Context& ctx,
                                  std::string_view id,
                                  std::vector<Highlight> highlights);

// Deletes the item's highlight. Not the item's: "highlight %s: %w"
// (core::ErrNotFound); failure: "highlight".
core::Result<void> DeleteHighlight(Library& lib, const core::Context& ctx,
                                   std::string_view id,
                                   std::string_view highlight_id);

// The number of highlights of each of the items; items without any are
// absent. Failure: "highlights".
core::Result<std::map<std::string, int64_t>> HighlightCounts(
    Library& lib, const core::Context& ctx,
    const std::vector<std::string>& ids);

// Highlights across items out of the Trash, the most recently changed first
// (then by id, descending), a page at a time. Without Items, archived items
// count only with IncludeArchived. A cursor without "/" or whose part before
// it does not begin with an integer: "highlights: cursor %q: %w"
// (core::ErrInvalidRequest); failure: "highlights".
core::Result<HighlightPage> AllHighlights(Library& lib,
                                          const core::Context& ctx,
                                          const HighlightQuery& query);

// The item's highlight whose quote and note hold the most of the terms (at
// least one; the first of equals in Highlights order); nothing when none
// does or the highlights cannot be read.
std::optional<Highlight> HighlightHit(Library& lib, const core::Context& ctx,
                                      std::string_view id,
                                      const std::vector<search::Term>& terms);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_HIGHLIGHTS_H_
