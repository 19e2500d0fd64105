// Look-alike matching: compares the look prints (look_prints.h) of a
// library's pictures with one another, a batch at a time, and stores which
// pictures are one picture. A print compared for the first time either turns
// out to be a near-exact copy of a representative (the first settled print
// of its kind) and becomes its duplicate, with the one pair to it, or becomes
// a representative itself, with a pair to every representative within the
// look-alike limit. Only representatives are compared against, so many
// copies of few pictures cost little. Pairs live in the table dup_pairs, the
// state of each print in look_prints.matched (0 not compared, 1
// representative, 2 duplicate).
//
// The package's own helpers of the same subject are in lookmatch_internal.h.
#ifndef LUMBRA_LIBRARY_DERIVED_LOOKMATCH_H_
#define LUMBRA_LIBRARY_DERIVED_LOOKMATCH_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::library {

class Library;

// The largest distance at which a print becomes a duplicate of a
// representative.
inline constexpr double kLookDuplicateDiff = 0.06;

// What one run did; as a job's result a JSON object keyed by the field
// names ("Compared", "Checked", "Pairs", "More").
struct MatchReport {
  int64_t Compared = 0;  // pictures settled
  int64_t Checked = 0;   // pairs of grids compared
  int64_t Pairs = 0;     // pairs found and handed to storing
  bool More = false;     // stopped at its budget with prints still unmatched

  bool operator==(const MatchReport&) const = default;
};

// Progress of a run: pictures settled of those to compare.
using MatchProgress = std::function<void(int64_t done, int64_t total)>;

// One run: repairs the stored pairs, then compares the unmatched prints up
// to a budget of 300,000 grid comparisons, storing each batch of 64 as it
// settles. Holds the library's LookRunLock. Nothing to compare: all zero,
// progress not called. A cancelled context ends the run with its error (the
// batches stored stay). Failures: "look-alike pairs", "look-alike prints",
// "look-alike grids".
core::Result<MatchReport> MatchLookAlikes(Library& lib,
                                          const core::Context& ctx,
                                          const MatchProgress& progress = {});

// Holds the look-alike lock of one library while it lives: one making of
// prints or matching runs at a time per library. The lock may be taken again
// by the task that holds it, so a job holds it around both steps while each
// step also takes it.
class LookRunLock {
 public:
  explicit LookRunLock(const Library& lib);
  ~LookRunLock();
  LookRunLock(const LookRunLock&) = delete;
  LookRunLock& operator=(const LookRunLock&) = delete;

 private:
  const Library* lib_;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_LOOKMATCH_H_
