// The executor of "library.ingest" jobs.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/paths.h"
#include "diskguard/low_error.h"
#include "jobs/params.h"
#include "library/ingest/jobs_exec.h"
#include "library/ingest/jobs_exec_internal.h"
#include "library/ingest/jobspec.h"
#include "library/library.h"
#include "library/model/stamp.h"
#include "library/model/stamp_internal.h"
#include "library/model/links_internal.h"
#include "library/ingest/merge_internal.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace {

core::Result<std::string> runIngest(const LibraryFinder& find,
                                    const core::Context& ctx,
                                    const jobs::Job& job,
                                    const jobs::ProgressFunc& progress) {
  auto [p, bad] = jobs::Params<IngestParams>(job);
  if (bad) return core::Fail(bad->AsError());
  if (p.Path.empty())
    return core::Fail(jobs::InvalidParams("no path", job).AsError());
  LibraryPtr lib = find ? find(p.Library) : nullptr;
  if (lib == nullptr) {
    return core::Fail(
        jobs::JobError(kCodeLibraryClosed,
                       "the library this import was for is not open")
            .AsError());
  }
  if (progress) {
    jobs::Progress pr;
    pr.Stage = "importing";
    pr.Fraction = -1;
    progress(pr);
  }
  auto res = Ingest(*lib, ctx, p.Path, p);
  if (!res) {
    if (auto err = ctx.Err()) return core::Fail(*err);
    return core::Fail(ingestJobError(res.error()));
  }
  Storage storage = res->Item.Storage;
  if (res->Paired) {
    storage = p.Storage.empty() ? lib->Meta().Storage : p.Storage;
    if (storage.empty()) storage = std::string(kManaged);
  }
  bool movable = p.MoveSource && res->Source.has_value() &&
                 storage == kManaged && !readsInPlace(res->Item, p.Path);
  return core::EncodeJSON(ingestJobResult(*res, movable));
}

}  // namespace

core::Error ingestJobError(const core::Error& err) {
  // Closed between the look-up and the ingest.
  if (core::Is(err, core::ErrLibraryClosed) ||
      core::Is(err, store::sqlitedb::ErrClosed)) {
    return jobs::JobError(kCodeLibraryClosed,
                          "the library this import was for is not open")
        .AsError()
        .WithCause(err);
  }
  if (const auto* low = core::As<diskguard::LowError>(err))
    return jobs::JobError(kCodeDiskFull, low->Text()).AsError().WithCause(err);
  return jobs::JobError(kCodeIngestFailed, err.Message(),
                        core::Is(err, core::ErrBusy))
      .AsError()
      .WithCause(err);
}

bool readsInPlace(const Item& item, std::string_view source) {
  auto same = [source](std::string_view other) {
    if (other.empty()) return false;
    if (core::CleanPath(other) == core::CleanPath(source)) return true;
    struct stat a, b;  // the same file reached by another name or link
    return ::stat(std::string(other).c_str(), &a) == 0 &&
           ::stat(std::string(source).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  };
  return (item.Storage == kLinked && same(item.AbsPath)) ||
         (linkedPath(item.Live) && same(item.Live));
}

core::Json ingestJobResult(const IngestResult& res, bool movable) {
  core::Json out = core::Json::object();
  out["item"] = res.Item.ID;
  if (res.Existing) out["existing"] = true;
  if (res.Refreshed) out["refreshed"] = true;
  if (res.Merged) {
    core::Json merged = mergeReportJSON(*res.Merged);
    if (!merged.empty()) out["merged"] = std::move(merged);
  }
  if (res.Source) out["source"] = stampJSON(*res.Source);
  if (movable) out["movable"] = true;
  return out;
}

std::shared_ptr<jobs::Executor> IngestExecutor(LibraryFinder find) {
  return std::make_shared<jobs::ExecutorFunc>(
      [find = std::move(find)](const core::Context& ctx, const jobs::Job& job,
                               const jobs::ProgressFunc& progress,
                               const jobs::ChunkFunc&) {
        return runIngest(find, ctx, job, progress);
      });
}

}  // namespace lumbra::library
