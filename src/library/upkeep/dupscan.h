// The duplicate scan ("library.dupscan"): a background check of a whole
// library that gives every file that may have a byte-identical twin its
// content hash, so that exact duplicates group by hash, then brings the look
// prints of pictures up to date and compares them, and reports what it did.
// The work narrows in three steps: only files sharing their size with
// another are looked at, only those also sharing a quick hash of their head
// and tail are hashed in full, and only those without a hash (or linked
// files changed since they were recorded) are hashed at all.
#ifndef LUMBRA_LIBRARY_UPKEEP_DUPSCAN_H_
#define LUMBRA_LIBRARY_UPKEEP_DUPSCAN_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "jobs/executor.h"
#include "jobs/records.h"
#include "library/ingest/jobs_exec.h"

namespace lumbra::library {

class Library;

inline constexpr std::string_view kDupScanKind = "library.dupscan";
// The reasons of ScanReport::Unchecked that the hashing stage counts.
inline constexpr std::string_view kUncheckedMissing = "missing";
inline constexpr std::string_view kUncheckedUnreadable = "unreadable";
// The stages a scan reports.
inline constexpr std::string_view kStageSame = "same";
inline constexpr std::string_view kStageAlike = "alike";
inline constexpr std::string_view kStageCompare = "compare";

// The parameters of "library.dupscan".
struct DupScanParams {
  std::string Library;  // "library": the library id

  bool operator==(const DupScanParams&) const = default;
};

// The decoder jobs::Params uses.
core::Result<void> ReadParams(const core::Json& obj, DupScanParams& out);

// The open library a job's DupScanParams name: the decoding failure, the
// job error "invalid_params" ("no library") without an id, else
// "library_closed" ("the library is not open") when it is not open.
core::Result<LibraryPtr> JobLibrary(const LibraryFinder& find,
                                    const jobs::Job& job);

// Reports a stage and a fraction, nothing else, when progress is given.
void ReportStage(const jobs::ProgressFunc& progress, std::string_view stage,
                 double fraction);

// What a scan did; the job's result is this record as a JSON object keyed by
// the field names ("Items", "Hashed", ..., "Unchecked").
struct ScanReport {
  int64_t Items = 0;     // live items listed
  int64_t Hashed = 0;    // files whose content hash was computed in full
  int64_t Pictures = 0;  // pictures with a current look print at the end
  int64_t Printed = 0;   // look prints made by this scan without a problem
  int64_t Compared = 0;  // the look-alike matching's comparisons
  int64_t Pairs = 0;     // and its pairs
  // Items that could not be checked, by reason ("missing", "unreadable", and
  // those of the look prints).
  std::map<std::string, int64_t> Unchecked;

  bool operator==(const ScanReport&) const = default;
};

core::Json ScanReportJSON(const ScanReport& report);
core::Result<ScanReport> ScanReportFromJSON(std::string_view text);

// A scan's progress: a stage name, a count done and a total.
using DupScanProgress =
    std::function<void(std::string_view stage, int64_t done, int64_t total)>;

// The look-alike steps that follow the hashing. They belong to the look
// prints and their matching; the scan and its job only call them.
struct LookPrintCounts {
  int64_t Printed = 0;   // prints made now without a problem
  int64_t Pictures = 0;  // pictures with a current print at the end
};
using CountProgress = std::function<void(int64_t done, int64_t total)>;
// Makes the missing and stale look prints with `workers` workers, counting
// the items it cannot print in `unchecked` by reason.
using MakeLookPrintsFunc = std::function<core::Result<LookPrintCounts>(
    Library& lib, const core::Context& ctx, int workers,
    const CountProgress& progress, std::map<std::string, int64_t>& unchecked)>;
struct LookMatchCounts {
  int64_t Compared = 0;
  int64_t Pairs = 0;
};
// Compares the look prints not yet matched.
using MatchLookAlikesFunc = std::function<core::Result<LookMatchCounts>(
    Library& lib, const core::Context& ctx, const CountProgress& progress)>;

struct DupScanOptions {
  int Workers = 0;        // for the look prints; 0 or less: 2
  DupScanProgress Progress;  // may be empty
  // The look-print step after the hashing; empty: none (Printed and
  // Pictures stay 0).
  MakeLookPrintsFunc MakeLookPrints;
};

// Scans the library: lists the live items; counts those flagged missing
// under "missing"; for each size (above 0) shared by two or more items, in
// ascending order, hashes in full the items that need a hash and share
// their quick hash with another item of that size, storing each bucket's
// new hashes in one change (also when the scan is cancelled in the middle of
// a bucket); reports "same" after every 50th size and the last; then runs
// the look-print step under the library's look-alike lock (LookRunLock,
// lookmatch.h). Unreadable files are counted, not failed; database
// errors and cancellation fail the scan (the hashes stored so far stay).
// Failures: "scan: %w" (the listing), "hash: %w" (the stores).
core::Result<ScanReport> ScanDuplicates(Library& lib, const core::Context& ctx,
                                        const DupScanOptions& options = {});

// The job that scans a library: kind "library.dupscan", lane "io", priority
// -10, title "Check for duplicates", owner "library:<id>", idempotent, its
// parameters {"library": id}.
jobs::Spec DupScanSpec(std::string_view library);

// The look-alike steps the job runs after the hashing; each may be empty.
struct LookAlikeSteps {
  MakeLookPrintsFunc MakeLookPrints;
  MatchLookAlikesFunc MatchLookAlikes;
};

// The library's own steps: makeLookPrints (look_prints_internal.h) and
// MatchLookAlikes (lookmatch.h).
LookAlikeSteps LibraryLookAlikes();

// The executor of "library.dupscan": decodes DupScanParams ("no library"
// without one), finds the open library (else "library_closed", "the library
// is not open"), scans it on the background connection with 2 workers and
// then matches the look prints, reporting the stages "same" (fractions 0 to
// 0.2), "alike" (0.2 to 0.6) and "compare" (0.6 to 1). The library's
// look-alike lock is held from the look prints to the end of the matching,
// so no other look-alike run of the library comes between them. The result
// is the report's JSON.
std::shared_ptr<jobs::Executor> DupScanExecutor(
    LibraryFinder find, LookAlikeSteps steps = LibraryLookAlikes());

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_DUPSCAN_H_
