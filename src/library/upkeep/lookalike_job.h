// The look-alike job ("library.lookmatch"): brings every picture's look
// print up to date and then runs one look-alike matching, keeping a
// library's look-alike pairs current in the background. The automation asks
// LookAlikesPending and submits LookMatchSpec while it holds, and again while
// a run reports More.
#ifndef LUMBRA_LIBRARY_UPKEEP_LOOKALIKE_JOB_H_
#define LUMBRA_LIBRARY_UPKEEP_LOOKALIKE_JOB_H_

#include <memory>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "jobs/executor.h"
#include "jobs/records.h"
#include "library/derived/lookmatch.h"
#include "library/ingest/jobs_exec.h"

namespace lumbra::library {

class Library;

inline constexpr std::string_view kLookMatchKind = "library.lookmatch";
// The stages the job reports.
inline constexpr std::string_view kStagePrints = "prints";

// The report as the job's result: {"Compared", "Checked", "Pairs", "More"}.
core::Json MatchReportJSON(const MatchReport& report);

// The job: kind "library.lookmatch", lane "io", priority -10, title "Compare
// pictures", owner "library:<id>", idempotent, parameters {"library": id}.
jobs::Spec LookMatchSpec(std::string_view library);

// Makes the prints with 2 workers (stage "prints", fractions f0 to the
// middle of the span) and then matches them (stage "compare", the middle to
// f1), both under the library's LookRunLock. A failure of either is returned.
core::Result<MatchReport> lookAlikesJob(Library& lib, const core::Context& ctx,
                                        const jobs::ProgressFunc& progress,
                                        double f0, double f1);

// Whether a live picture with a ready thumbnail has no print, a print of
// another version, or a print without problem that is unmatched or an
// orphaned duplicate. Failure: "look-alikes pending".
core::Result<bool> LookAlikesPending(Library& lib, const core::Context& ctx);

// The executor of "library.lookmatch": decodes DupScanParams ("no library"
// without one), finds the open library (else "library_closed", "the library
// is not open"), runs lookAlikesJob on the background connection over the
// whole span and returns MatchReportJSON.
std::shared_ptr<jobs::Executor> LookMatchExecutor(LibraryFinder find);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_LOOKALIKE_JOB_H_
