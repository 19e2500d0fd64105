// The executor of "library.thumb" jobs.
#include <nlohmann/json.hpp>

#include "atomicfile/mkdir_all.h"
#include "core/format.h"
#include "core/log.h"
#include "core/paths.h"
#include "jobs/params.h"
#include "library/catalogue/fields.h"
#include "library/item_files.h"
#include "library/item_files_internal.h"
#include "library/catalogue/item_rows.h"
#include "library/ingest/jobs_exec.h"
#include "library/ingest/jobspec.h"
#include "library/model/kinds.h"
#include "library/library.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace {

constexpr std::string_view kClosedText =
    "the library of this thumbnail is not open";

// A failure of the library itself as the job error: "library_closed" when it
// closed while the job ran, else the error as it is.
core::Error libraryFailure(const core::Error& err) {
  if (core::Is(err, core::ErrLibraryClosed) ||
      core::Is(err, store::sqlitedb::ErrClosed)) {
    return jobs::JobError(kCodeLibraryClosed, std::string(kClosedText))
        .AsError()
        .WithCause(err);
  }
  return err;
}

core::Result<std::string> runThumb(const LibraryFinder& find,
                                   Thumbnailer* maker,
                                   const LookPrintFunc& look,
                                   const core::Context& ctx,
                                   const jobs::Job& job,
                                   const jobs::ProgressFunc& progress) {
  auto [p, bad] = jobs::Params<ThumbParams>(job);
  if (bad) return core::Fail(bad->AsError());
  if (p.Item.empty())
    return core::Fail(jobs::InvalidParams("no item", job).AsError());
  LibraryPtr lib = find ? find(p.Library) : nullptr;
  if (lib == nullptr) {
    return core::Fail(
        jobs::JobError(kCodeLibraryClosed, std::string(kClosedText)).AsError());
  }
  // Without a maker nothing is recorded: the item stays pending and is
  // listed again once one is installed.
  if (maker == nullptr) {
    return core::Fail(
        jobs::JobError(kCodeNoThumbnailer, "no thumbnail maker is installed")
            .AsError());
  }
  auto it = ItemByID(*lib, ctx, p.Item);
  if (!it) {
    if (core::Is(it.error(), core::ErrNotFound))
      return core::EncodeJSON({{"gone", true}});
    if (auto err = ctx.Err()) return core::Fail(*err);
    return core::Fail(libraryFailure(it.error()));
  }
  const bool cover = !it->Cover.empty();
  const bool blocked = it->Storage == kLinked && lib->Trust() != TrustGranted;
  if (blocked && !cover) return core::EncodeJSON({{"blocked", true}});

  if (progress) {
    jobs::Progress pr;
    pr.Stage = "thumbnail";
    pr.Fraction = -1;
    progress(pr);
  }
  std::string base = lib->ThumbBase(it->ID);
  if (auto r = atomicfile::MkdirAll(core::Dir(base), 0755); !r)
    return core::Fail(r.error());

  core::Result<Thumb> made = core::Fail(core::Error("no thumbnail"));
  if (cover) {
    std::string picture = lib->Readable(CoverPath(*lib, *it));
    if (picture.empty()) {
      made = core::Fail(
          core::Errorf("the cover of %s is not a file of its folder: %w",
                       it->ID, core::ErrInvalidRequest));
    } else {
      made = maker->Thumbnail(ctx, picture, kKindImage, base);
    }
    removeOwnThumb(*lib, it->ID);
    if (made) {
      made->SourceWidth = 0;
      made->SourceHeight = 0;
      // The item's own file keeps a thumbnail of its own for analysis.
      if (!blocked) {
        (void)maker->Thumbnail(ctx, lib->ReadPath(*it), it->Kind,
                               OwnThumbBase(*lib, it->ID));
      }
    }
  } else {
    made = maker->Thumbnail(ctx, lib->ReadPath(*it), it->Kind, base);
    removeOwnThumb(*lib, it->ID);
  }
  if (auto err = ctx.Err()) return core::Fail(*err);

  Thumb thumb;
  std::string error;
  if (made) {
    thumb = *made;
  } else {
    thumb.State = "failed";
    error = made.error().Message();
  }
  if (auto r = SetThumb(*lib, ctx, it->ID, thumb); !r)
    return core::Fail(libraryFailure(r.error()));
  if (thumb.State == "ready" && it->Kind == kKindImage && look) {
    if (auto r = look(*lib, ctx, it->ID); !r && !ctx.Done()) {
      core::Log("warn", core::Sprintf("library: look-alike print of %s: %v",
                                      it->ID, r.error()));
    }
  }
  core::Json out = core::Json::object();
  out["state"] = thumb.State;
  out["error"] = error;
  return core::EncodeJSON(out);
}

}  // namespace

std::shared_ptr<jobs::Executor> ThumbExecutor(
    LibraryFinder find, std::shared_ptr<Thumbnailer> maker,
    LookPrintFunc look) {
  return std::make_shared<jobs::ExecutorFunc>(
      [find = std::move(find), maker = std::move(maker),
       look = std::move(look)](const core::Context& ctx, const jobs::Job& job,
                               const jobs::ProgressFunc& progress,
                               const jobs::ChunkFunc&) {
        return runThumb(find, maker.get(), look, ctx, job, progress);
      });
}

}  // namespace lumbra::library
