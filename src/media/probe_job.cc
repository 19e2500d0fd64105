#include "media/probe_job.h"

#include <unicode/uchar.h>

#include <nlohmann/json.hpp>
#include <set>

#include "core/strings.h"
#include "core/utf8.h"
#include "jobs/params.h"
#include "library/catalogue/item_rows.h"
#include "library/catalogue/probe.h"
#include "library/catalogue/tags.h"
#include "library/ingest/jobspec.h"
#include "library/ingest/outside.h"
#include "library/library.h"
#include "library/model/kinds.h"

namespace lumbra::media {

namespace {

constexpr std::string_view kClosedText = "the library of this item is not open";

bool ProbedKind(std::string_view kind) {
  return kind == library::kKindPDF || kind == library::kKindAudio ||
         kind == library::kKindImage || kind == library::kKindVideo;
}

// s with each code point replaced by its simple case folding.
std::string Folded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    size_t len = 0;
    char32_t r = core::DecodeRune(s, &len);
    core::AppendUTF8(out, static_cast<char32_t>(u_foldCase(
                              static_cast<UChar32>(r), U_FOLD_CASE_DEFAULT)));
    s.remove_prefix(len);
  }
  return out;
}

core::Result<std::string> RunProbe(const library::LibraryFinder& find,
                                   const Prober& prober,
                                   const core::Context& ctx,
                                   const jobs::Job& job,
                                   const jobs::ProgressFunc& progress) {
  auto [p, bad] = jobs::Params<ProbeParams>(job);
  if (bad) return core::Fail(bad->AsError());
  if (p.Item.empty()) {
    return core::Fail(jobs::InvalidParams("no item", job).AsError());
  }
  library::LibraryPtr lib = find ? find(p.Library) : nullptr;
  if (lib == nullptr) {
    return core::Fail(
        jobs::JobError(library::kCodeLibraryClosed, std::string(kClosedText))
            .AsError());
  }
  auto item = library::ItemByID(*lib, ctx, p.Item);
  if (!item) {
    if (core::Is(item.error(), core::ErrNotFound)) {
      return ProbeJobResult{.Gone = true}.JSON();
    }
    return core::Fail(item.error());
  }
  if (library::Blocked(*lib, *item)) return std::string("{}");
  if (progress) {
    jobs::Progress pr;
    pr.Stage = "probing";
    pr.Fraction = -1;
    progress(pr);
  }
  auto result = ProbeItem(ctx, *lib, prober, *item);
  if (!result) return core::Fail(result.error());
  return result->JSON();
}

}  // namespace

core::Result<void> ReadParams(const core::Json& obj, ProbeParams& out) {
  if (auto r = jobs::ReadField(obj, "library", out.Library); !r) return r;
  return jobs::ReadField(obj, "item", out.Item);
}

std::string ProbeJobResult::JSON() const {
  core::Json obj = core::Json::object();
  if (Gone) obj["gone"] = true;
  if (!Error.empty()) obj["error"] = Error;
  return core::EncodeJSON(obj);
}

jobs::Spec ProbeSpec(std::string_view library, std::string_view item,
                     std::string_view kind) {
  jobs::Spec s;
  s.Kind = std::string(kProbeKind);
  s.Lane = std::string(kind == library::kKindVideo || kind == library::kKindAudio
                           ? jobs::kLaneMedia
                           : jobs::kLaneIO);
  s.Priority = 0;
  core::Json params = core::Json::object();
  params["library"] = std::string(library);
  params["item"] = std::string(item);
  s.Params = core::EncodeJSON(params);
  s.Title = "Read media info";
  s.Owner = std::string(library::kOwnerPrefix) + std::string(library);
  s.Idempotent = true;
  return s;
}

std::vector<std::string> KeywordTags(const std::vector<std::string>& keywords) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> taken;
  for (const std::string& k : keywords) {
    if (out.size() >= kMaxKeywordTags) break;
    std::string_view word = core::TrimSpace(k);
    if (word.empty() || core::RuneCount(word) > kMaxKeywordRunes) continue;
    if (!taken.insert(Folded(word)).second) continue;
    out.emplace_back(word);
  }
  return out;
}

core::Result<ProbeJobResult> ProbeItem(const core::Context& ctx,
                                       library::Library& lib,
                                       const Prober& prober,
                                       const library::Item& item) {
  std::string path = lib.FilePath(item);
  media::Probed probed;
  if (ProbedKind(item.Kind)) {
    probed = prober.Probe(ctx, path, item.Kind);
  } else {
    probed.Meta.V = 1;
    if (auto stamp = StampOf(path); stamp) {
      probed.Meta.Source = *stamp;
    } else {
      probed.Err = stamp.error();
    }
  }
  if (auto err = ctx.Err()) return core::Fail(*err);

  ProbeJobResult out;
  if (probed.Err) {
    const core::Error& err = *probed.Err;
    if (core::Is(err, ErrNoProber)) {
      // Nothing is stored: a later run succeeds once a tool is there.
      return core::Fail(
          jobs::JobError(kCodeNoFFmpeg, err.Message(), true).AsError().WithCause(
              err));
    }
    out.Error = err.Message();
    probed.Meta.Error = out.Error;
    probed.Width = item.Width;
    probed.Height = item.Height;
    probed.Duration = item.Duration;
    probed.Pages = item.Pages;
  }
  library::Media media{.Width = probed.Width,
                       .Height = probed.Height,
                       .Duration = probed.Duration,
                       .Pages = probed.Pages};
  if (auto r = library::SetProbe(lib, ctx, item.ID, media, probed.Meta.Encode());
      !r) {
    if (core::Is(r.error(), core::ErrNotFound)) return ProbeJobResult{.Gone = true};
    return core::Fail(r.error());
  }
  std::vector<std::string> tags = KeywordTags(probed.Meta.Keywords);
  if (!tags.empty()) {
    auto r = library::TagItems(lib, ctx, {item.ID}, tags, "import");
    if (!r && !core::Is(r.error(), core::ErrNotFound)) {
      return core::Fail(r.error());
    }
  }
  return out;
}

std::shared_ptr<jobs::Executor> ProbeExecutor(
    library::LibraryFinder find, std::shared_ptr<const Prober> prober) {
  return std::make_shared<jobs::ExecutorFunc>(
      [find = std::move(find), prober = std::move(prober)](
          const core::Context& ctx, const jobs::Job& job,
          const jobs::ProgressFunc& progress, const jobs::ChunkFunc&) {
        static const Prober kNone;
        return RunProbe(find, prober ? *prober : kNone, ctx, job, progress);
      });
}

}  // namespace lumbra::media
