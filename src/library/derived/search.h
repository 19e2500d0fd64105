// Library search: the answer to a search box. A text, with the meaning
// vector of that text when there is one, inside a listing scope, ranked by
// the search engine over keywords, meaning and colours, read back as items
// with the reasons they matched and the place of the words in them. A text
// of filter words only lists the matching items, newest added first.
#ifndef LUMBRA_LIBRARY_DERIVED_SEARCH_H_
#define LUMBRA_LIBRARY_DERIVED_SEARCH_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/catalogue/query.h"
#include "library/model/item.h"
#include "search/engine.h"
#include "search/parse.h"

namespace lumbra::library {

class Library;

// Why an item matched: "filter", "meaning", "transcript", "color", "name",
// "tags", "note", "source", "ocr", "doc", "caption", "web", "annotation",
// "chapter", "highlight" or "look".
using Reason = std::string;

// The most hits a search returns when its limit is 0 or less.
inline constexpr int kSearchLimit = 200;
// The hits a search places when its Place is 0.
inline constexpr int kPlaceWindow = 60;

struct SearchRequest {
  std::string Text;  // as typed
  // Where to search; its sort, direction, limit and offset are ignored.
  Query Scope;
  std::optional<std::vector<float>> Vector;  // the text's meaning vector
  int Limit = 0;  // most hits; 0 or less: kSearchLimit
  // ArchiveInclude widens a scope that leaves archived items out; other
  // values change nothing.
  ArchiveScope Archived = ArchiveExclude;
  int PlaceFrom = 0;  // first hit position placed; negative counts as 0
  int Place = 0;      // hits placed from PlaceFrom; 0: 60; negative: none
};

struct SearchHit {
  library::Item Item;
  double Score = 0;  // the fused score; 0 for a listed hit
  std::vector<Reason> Reasons;
  int64_t Segment = 0;  // the matching segment when the hit rests on meaning
  // The kind of place found: a segment kind, or "annotation", "highlight",
  // "chapter", "transcript", "page".
  std::string SegKind;
  double Loc = 0;  // seconds in time-based media, the page in documents
  double LocEnd = 0;
  std::string Excerpt;     // the text around the match
  std::string Annotation;  // the annotation holding the words
  std::string Highlight;   // the highlight holding the words
  double Cos = 0;          // the raw similarity of the meaning match
  // Placement was left out here and would find something: PlaceHit places
  // the hit when it is shown.
  bool Unplaced = false;
};

struct SearchResult {
  std::vector<SearchHit> Hits;  // best first
  int Total = 0;                // items matched in all
  bool Capped = false;          // keyword matching stopped at its item cap
  search::Parsed Parsed;
  search::Timings Timings;  // time per stage
};

// Answers a search box on the library's read connection, without a lock.
// Failures: "search" (the reader's statements and the engine), "search:
// palettes", "segments"; a result without hits goes with them.
core::Result<SearchResult> Search(Library& lib, const core::Context& ctx,
                                  const SearchRequest& req);

// A blank text in a scope with a rule (even an empty one) lists the scope,
// `limit` at a time from its own offset, every item with the reason
// "filter"; anything else is Search with the text, scope, vector, limit and
// archive scope.
core::Result<SearchResult> SearchOrList(
    Library& lib, const core::Context& ctx, std::string_view text, Query scope,
    std::optional<std::vector<float>> vector, int limit,
    ArchiveScope archived);

// Moves the rule words of the text into the query's rule (alone when it has
// none, else beside it in an "all" group) and returns the other words,
// trimmed, with the query.
std::pair<std::string, Query> SearchFilters(std::string_view text, Query query);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_SEARCH_H_
