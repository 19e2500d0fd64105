// Near-duplicate groups: pictures that look alike, for the duplicates
// page's second mode. Two kinds of evidence join pictures: the look-alike
// pairs stored by the look-alike matching (lookmatch.h), a very small
// difference joining two pictures into one core and a pair within the limit
// linking two cores; and pairs of pictures whose unit feature prints lie
// within a distance x. A group is one core with the cores directly linked to
// it, claimed from the most connected core down. Nothing is stored.
//
// The package's own helpers of the same subject are in
// similar_groups_internal.h.
#ifndef LUMBRA_LIBRARY_UPKEEP_SIMILAR_GROUPS_H_
#define LUMBRA_LIBRARY_UPKEEP_SIMILAR_GROUPS_H_

#include <cstdint>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/upkeep/duplicates.h"

namespace lumbra::library {

class Library;

// The groups of near-duplicate pictures and how many pictures could not be
// compared yet (neither a matched look print nor a feature print).
struct SimilarResult {
  std::vector<DupGroup> Groups;
  int64_t Uncompared = 0;
};

// The groups of live pictures near-duplicate at strictness x (the largest
// Euclidean distance of unit feature prints that still counts as alike;
// look pairs count up to min(0.75, max(0.12, 0.32 × x / 0.35))). Each group
// is ordered by DupGroup::SuggestKeep with Saving the sizes of the managed
// items after the first; groups of one picture are the same picture first,
// then by Saving, largest first, then by the kept item's row id. A cancelled
// context ends it with its error. Failures: "similar", "feature prints",
// "items".
core::Result<SimilarResult> SimilarGroups(const Library& lib,
                                          const core::Context& ctx, double x);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_SIMILAR_GROUPS_H_
