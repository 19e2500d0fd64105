// The library package's own helpers beside similar.h, for its files only.
#ifndef LUMBRA_LIBRARY_DERIVED_SIMILAR_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_SIMILAR_INTERNAL_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/derived/search.h"
#include "library/derived/segments.h"
#include "library/derived/similar.h"

namespace lumbra::library {

class Library;

// How long the feature-print cache stays after its last use.
inline constexpr std::chrono::minutes kPrintsIdle{5};

// √2: the distance of two orthogonal unit vectors, at which the look score
// reaches 0.
inline constexpr double kSqrt2 = 1.4142135623730951;

// The print brought to unit length (a zero vector as it is), times 127,
// rounded half away from zero into signed bytes. Components that are not
// finite count as 0.
std::vector<int8_t> quantisePrint(std::span<const float> print);

// The Euclidean distance of two unit vectors whose quantised prints have the
// integer dot product dot: √max(0, 2 − 2·dot/127²).
double printDistance(int32_t dot);

// The look score of a distance: 1 − d/√2.
double lookScore(double distance);

// What SimilarItems learns of one item.
struct sim {
  SearchHit hit;
  double look = 0;
  double meaning = 0;
};

// The hits of SimilarItems for the item id from its look-alikes (in order)
// and its meaning hits (in order): scores, reasons, the order by score
// (stable), cut to limit.
std::vector<SearchHit> mergeSimilar(std::string_view id,
                                    const std::vector<LookAlike>& looks,
                                    const std::vector<SearchHit>& meaning,
                                    double min, int limit);

// The segment to search by meaning among an item's segments (as ItemSegments
// gives them): with has_at the one of greatest place not beyond at + 0.5
// (never an "image", nor a "chunk" at 0), of equal places the earlier kind of
// "image", "page_image", "frame", "page", "chunk", "transcript", "audio";
// without, or when none fits, the first by that kind order. None for none.
std::optional<SegmentVector> chooseSegment(std::vector<SegmentVector> segs,
                                           bool has_at, double at);

// chooseSegment over the item's segments of the kinds it knows.
// Failures: "segments".
core::Result<std::optional<SegmentVector>> similarSegment(
    Library& lib, const core::Context& ctx, std::string_view id, bool has_at,
    double at);

// Calls visit with the cached row ids and codes of every stored print of dim
// values, under the cache's mutex, loading the cache first when it is empty,
// stale or of another length, and restarting its idle drop. A failed load
// leaves the cache empty. Failures: readPrints'.
core::Result<void> withPrints(
    const Library& lib, const core::Context& ctx, int dim,
    const std::function<void(std::span<const int64_t> rids,
                             std::span<const int8_t> q)>& visit);

// The cache's content: row ids and dim codes for each.
struct PrintRows {
  std::vector<int64_t> rids;
  std::vector<int8_t> q;
};

// The row ids and quantised prints of every stored feature print of dim
// values; others are left out. Failures: "look-alikes: %w"; the context's
// error when it ends.
core::Result<PrintRows> readPrints(const Library& lib, const core::Context& ctx,
                                   int dim);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_SIMILAR_INTERNAL_H_
