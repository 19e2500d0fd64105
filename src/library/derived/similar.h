// Similar items: the items of a library that resemble one item, found in two
// ways and merged into one ranked list. By look: the item's picture feature
// print (its vision record) against every other stored feature print, through
// an in-memory cache of all prints quantised to one signed byte per dimension
// (Prints in vectors.h), reloaded after any vision write and dropped after
// five idle minutes. By meaning: one of the item's segment vectors as the
// query vector of the library search.
#ifndef LUMBRA_LIBRARY_DERIVED_SIMILAR_H_
#define LUMBRA_LIBRARY_DERIVED_SIMILAR_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/derived/search.h"
#include "library/derived/segments.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// The most hits SimilarItems gives when its limit is 0 or less.
inline constexpr int kSimilarLimit = 100;

struct SimilarRequest {
  std::string ID;  // the item whose look-alikes are wanted
  // A place inside the item, in the unit of its segments' places (seconds
  // in time-based media, the page in documents); used when HasAt holds.
  double At = 0;
  bool HasAt = false;
  // The lowest score a hit may have; 0 takes every hit that the look
  // distance cap of 1 lets through.
  double Min = 0;
  int Limit = 0;  // most hits; 0 or less: kSimilarLimit
};

struct LookAlike {
  library::Item Item;
  double Distance =
      0;  // from the query print: 0 same, √2 unrelated, 2 opposite
};

// The items like the request's item, best first, cut to its limit: each hit
// scored max(look score, meaning cosine), raised by 0.05 when found both
// ways, with the reasons "look" then "meaning" that found it; the item itself
// is never among them. Only Hits is filled. The flag is true when there was
// something to search from (a feature print or a segment). Failures: those
// of VisionOf, "segments", Search's, "items", "look-alikes"; no hits go with
// them.
core::Result<std::pair<SearchResult, bool>> SimilarItems(
    Library& lib, const core::Context& ctx, const SimilarRequest& req);

// SimilarItems with only the id and the limit.
core::Result<std::pair<SearchResult, bool>> Similar(Library& lib,
                                                    const core::Context& ctx,
                                                    std::string_view id,
                                                    int limit);

// The items whose feature prints lie within max_distance of the item's,
// nearest first (equal distances by row id), at most limit (0 or less: no
// limit), leaving out the item itself and items archived or in the Trash.
// The flag is false, with no items, when the item has no feature print.
// Failures: VisionOf's, "items", "look-alikes".
core::Result<std::pair<std::vector<LookAlike>, bool>> LookAlikes(
    Library& lib, const core::Context& ctx, std::string_view id, int limit,
    double max_distance);

// LookAlikes for any feature print, such as a picture's from outside the
// library, leaving out the item leave_out (empty: none). Only stored prints
// of the same length are compared; an empty print finds nothing. Failures:
// "items", "look-alikes".
core::Result<std::vector<LookAlike>> LookAlikesOf(
    Library& lib, const core::Context& ctx, std::span<const float> print,
    std::string_view leave_out, int limit, double max_distance);

// How many times the library's feature-print cache was loaded.
int64_t PrintsReads(const Library& lib);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_SIMILAR_H_
