#include "library/upkeep/lookalike_job.h"

#include <algorithm>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "library/derived/look_prints_internal.h"
#include "library/derived/lookmatch_internal.h"
#include "library/ingest/jobspec.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/read.h"
#include "library/upkeep/dupscan.h"
#include "lookprint/print.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sql = store::sqlitedb;

core::Json MatchReportJSON(const MatchReport& report) {
  core::Json obj = core::Json::object();
  obj["Compared"] = report.Compared;
  obj["Checked"] = report.Checked;
  obj["Pairs"] = report.Pairs;
  obj["More"] = report.More;
  return obj;
}

jobs::Spec LookMatchSpec(std::string_view library) {
  jobs::Spec s = DupScanSpec(library);
  s.Kind = std::string(kLookMatchKind);
  s.Title = "Compare pictures";
  return s;
}

core::Result<MatchReport> lookAlikesJob(Library& lib, const core::Context& ctx,
                                        const jobs::ProgressFunc& progress,
                                        double f0, double f1) {
  auto report = [&progress](std::string_view stage, double fraction) {
    ReportStage(progress, stage, fraction);
  };
  LookRunLock hold(lib);
  std::map<std::string, int64_t> problems;
  LookRun run;
  auto made = makeLookPrints(
      lib, ctx, 2,
      [&](int64_t done, int64_t total) {
        if (total < 1) return;
        report(kStagePrints, f0 + 0.5 * (f1 - f0) * static_cast<double>(done) /
                                      static_cast<double>(total));
      },
      problems, run);
  if (!made) return core::Fail(made.error());
  return MatchLookAlikes(lib, ctx, [&](int64_t done, int64_t total) {
    report(kStageCompare,
           f0 + (f1 - f0) * (0.5 + 0.5 * static_cast<double>(done) /
                                       static_cast<double>(std::max<int64_t>(total, 1))));
  });
}

core::Result<bool> LookAlikesPending(Library& lib, const core::Context& ctx) {
  auto rows = internal::Reader(lib, ctx).Query(
      ctx,
      "SELECT EXISTS (SELECT 1 FROM items i LEFT JOIN look_prints p "
      "ON p.item_rid = i.rid WHERE i.deleted_at IS NULL AND i.kind = 'image' "
      "AND i.thumb_state = 'ready' AND (p.item_rid IS NULL OR p.version <> ? "
      "OR (p.problem = '' AND (p.matched = 0 OR " + orphanedDuplicate("p") +
          "))))",
      {lookprint::kLookPrintVersion});
  if (!rows) return core::Fail(sql::Wrap("look-alikes pending", rows.error()));
  return !rows->rows.empty() && sql::AsInt(rows->rows[0][0]) != 0;
}

std::shared_ptr<jobs::Executor> LookMatchExecutor(LibraryFinder find) {
  return std::make_shared<jobs::ExecutorFunc>(
      [find = std::move(find)](const core::Context& ctx, const jobs::Job& job,
                               const jobs::ProgressFunc& progress,
                               const jobs::ChunkFunc&) -> core::Result<std::string> {
        auto lib = JobLibrary(find, job);
        if (!lib) return core::Fail(lib.error());
        auto report = lookAlikesJob(**lib, Background(ctx), progress, 0, 1);
        if (!report) return core::Fail(report.error());
        return core::EncodeJSON(MatchReportJSON(*report));
      });
}

}  // namespace lumbra::library
