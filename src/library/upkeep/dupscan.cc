#include "library/upkeep/dupscan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fd.h"
#include "core/format.h"
#include "jobs/params.h"
#include "library/derived/look_prints_internal.h"
#include "library/derived/lookmatch.h"
#include "library/ingest/jobspec.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/hash.h"
#include "library/model/item_reads.h"
#include "library/model/item_row.h"
#include "library/model/meta.h"
#include "library/read.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The rows one page of the listing reads.
constexpr int64_t kScanPage = 2000;
// The sizes between two "same" reports.
constexpr int64_t kSameReportEvery = 50;

// One listed item.
struct ScanEntry {
  int64_t rid = 0;
  std::string id;
  int64_t size = 0;
  std::string hash;  // stored content hash, "" when none
  std::string fp;    // stored fingerprint
  std::string path;  // its file, "" when unknown
  bool missing = false;
  bool linked = false;
  int64_t mtime_ms = 0;
};

int64_t statMilli(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 +
         static_cast<int64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

// The live items by ascending row id, a page at a time.
core::Result<std::vector<ScanEntry>> scanEntries(const Library& lib,
                                                 const core::Context& ctx) {
  std::vector<ScanEntry> out;
  const std::string sql = "SELECT " + std::string(kItemColumns) +
                          " FROM items WHERE rid > ? AND deleted_at IS NULL "
                          "ORDER BY rid LIMIT ?";
  int64_t after = 0;
  for (;;) {
    auto page = QueryItemsOn(internal::Reader(lib, ctx), ctx, sql,
                             {sqlitedb::Value(after), sqlitedb::Value(kScanPage)});
    if (!page) return core::Fail(sqlitedb::Wrap("scan", page.error()));
    if (page->empty()) break;
    for (const Item& it : *page) {
      out.push_back(ScanEntry{
          .rid = it.Rid,
          .id = it.ID,
          .size = it.Size,
          .hash = it.Hash,
          .fp = it.Fingerprint,
          .path = lib.FilePath(it),
          .missing = it.Missing,
          .linked = it.Storage == kLinked,
          .mtime_ms = it.FileMTime == core::Time{} ? 0
                                                   : core::UnixMilli(it.FileMTime),
      });
    }
    after = page->back().Rid;
    if (auto err = ctx.Err()) return core::Fail(*err);
  }
  return out;
}

// Whether the entry's hash must be computed: it has none, or it is a linked
// file that changed size or time since it was recorded.
bool needsHash(const ScanEntry& e) {
  if (e.hash.empty()) return true;
  if (!e.linked || e.path.empty()) return false;
  struct stat st;
  if (::stat(e.path.c_str(), &st) != 0) return false;
  return st.st_size != e.size || statMilli(st) != e.mtime_ms;
}

// "<size>:<head-and-tail digest>"; an unchanged linked file takes it from its
// fingerprint without being opened. *missing is set when the file does not
// exist.
core::Result<std::string> quickHash(const ScanEntry& e, bool* missing) {
  *missing = false;
  if (e.linked) {
    size_t a = e.fp.find(':');
    size_t b = a == std::string::npos ? a : e.fp.find(':', a + 1);
    struct stat st;
    if (b != std::string::npos && ::stat(e.path.c_str(), &st) == 0 &&
        st.st_size == e.size &&
        std::to_string(statMilli(st)) == e.fp.substr(a + 1, b - a - 1)) {
      return e.fp.substr(0, a) + ":" + e.fp.substr(b + 1);
    }
  }
  core::UniqueFD fd(
      ::open(e.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    int err = errno;
    *missing = err == ENOENT || err == ENOTDIR;
    return core::Fail(core::Error(core::Sprintf("open %s: errno %d", e.path, err)));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    return core::Fail(core::Error(core::Sprintf("stat %s: errno %d", e.path, errno)));
  }
  if (!S_ISREG(st.st_mode)) {
    return core::Fail(core::Error(core::Sprintf("%s: not a regular file", e.path)));
  }
  auto digest = headTail(fd.get(), e.path, st.st_size);
  if (!digest) return core::Fail(digest.error());
  return core::Sprintf("%d:%s", static_cast<int64_t>(st.st_size), *digest);
}

// Stores new content hashes of items in one change that announces them.
core::Result<void> storeHashes(
    Library& lib, const core::Context& ctx,
    const std::vector<std::pair<std::string, std::string>>& hashes) {
  if (hashes.empty()) return {};
  return internal::Change(
      lib, ctx, changeItems, [&]() -> core::Result<std::vector<std::string>> {
        std::vector<sqlitedb::Statement> sts;
        std::vector<std::string> ids;
        for (const auto& [id, hash] : hashes) {
          sts.push_back({"UPDATE items SET hash = ? WHERE id = ?",
                         {sqlitedb::Value(hash), sqlitedb::Value(id)}});
          ids.push_back(id);
        }
        auto done = internal::Writer(lib).Transaction(ctx, sts);
        if (!done) return core::Fail(sqlitedb::Wrap("hash", done.error()));
        return ids;
      });
}

// Hashes in full the entries of one size that need it and share their quick
// hash with another; returns how many files were hashed. The new hashes are
// stored together before it returns, also when the context ends midway.
core::Result<int64_t> checkBucket(Library& lib, const core::Context& ctx,
                                  std::vector<ScanEntry>& bucket,
                                  ScanReport& report) {
  std::vector<bool> needs(bucket.size());
  for (size_t i = 0; i < bucket.size(); ++i) needs[i] = needsHash(bucket[i]);
  if (std::find(needs.begin(), needs.end(), true) == needs.end()) return 0;
  std::map<std::string, std::vector<size_t>> groups;
  for (size_t i = 0; i < bucket.size(); ++i) {
    if (bucket[i].path.empty()) continue;
    bool missing = false;
    auto quick = quickHash(bucket[i], &missing);
    if (!quick) {
      ++report.Unchecked[std::string(missing ? kUncheckedMissing
                                             : kUncheckedUnreadable)];
      continue;
    }
    groups[*quick].push_back(i);
  }
  int64_t count = 0;
  std::vector<std::pair<std::string, std::string>> fresh;
  auto finish = [&](std::optional<core::Error> err) -> core::Result<int64_t> {
    // A cancelled scan still keeps the hashes it computed.
    const core::Context& wctx = err ? core::Context::Background() : ctx;
    auto stored = storeHashes(lib, wctx, fresh);
    if (err) return core::Fail(*err);
    if (!stored) return core::Fail(stored.error());
    return count;
  };
  for (const auto& [quick, members] : groups) {
    if (members.size() < 2) continue;
    for (size_t i : members) {
      if (!needs[i]) continue;
      if (auto err = ctx.Err()) return finish(err);
      ScanEntry& e = bucket[i];
      auto full = HashFile(ctx, e.path);
      if (!full) {
        if (auto err = ctx.Err()) return finish(err);
        ++report.Unchecked[std::string(kUncheckedUnreadable)];
        continue;
      }
      ++count;
      if (*full == e.hash) continue;
      e.hash = *full;
      fresh.emplace_back(e.id, *full);
    }
  }
  return finish(std::nullopt);
}

}  // namespace

core::Result<void> ReadParams(const core::Json& obj, DupScanParams& out) {
  return jobs::ReadField(obj, "library", out.Library);
}

core::Json ScanReportJSON(const ScanReport& report) {
  core::Json obj = core::Json::object();
  obj["Items"] = report.Items;
  obj["Hashed"] = report.Hashed;
  obj["Pictures"] = report.Pictures;
  obj["Printed"] = report.Printed;
  obj["Compared"] = report.Compared;
  obj["Pairs"] = report.Pairs;
  core::Json unchecked = core::Json::object();
  for (const auto& [reason, n] : report.Unchecked) unchecked[reason] = n;
  obj["Unchecked"] = std::move(unchecked);
  return obj;
}

core::Result<ScanReport> ScanReportFromJSON(std::string_view text) {
  auto parsed = core::ParseJSON(text);
  if (!parsed) return core::Fail(parsed.error());
  const core::Json& obj = *parsed;
  if (!obj.is_object()) {
    return core::Fail(core::Errorf("scan report: not an object: %w",
                                   core::ErrInvalidRequest));
  }
  ScanReport r;
  struct Field {
    const char* key;
    int64_t* field;
  };
  for (const Field& f : {Field{"Items", &r.Items}, Field{"Hashed", &r.Hashed},
                         Field{"Pictures", &r.Pictures},
                         Field{"Printed", &r.Printed},
                         Field{"Compared", &r.Compared},
                         Field{"Pairs", &r.Pairs}}) {
    auto it = obj.find(f.key);
    if (it != obj.end() && it->is_number_integer()) *f.field = it->get<int64_t>();
  }
  auto un = obj.find("Unchecked");
  if (un != obj.end() && un->is_object()) {
    for (const auto& [reason, n] : un->items()) {
      if (n.is_number_integer()) r.Unchecked[reason] = n.get<int64_t>();
    }
  }
  return r;
}

core::Result<ScanReport> ScanDuplicates(Library& lib, const core::Context& ctx,
                                        const DupScanOptions& options) {
  DupScanProgress progress =
      options.Progress ? options.Progress
                       : [](std::string_view, int64_t, int64_t) {};
  ScanReport report;
  auto entries = scanEntries(lib, ctx);
  if (!entries) return core::Fail(entries.error());
  report.Items = static_cast<int64_t>(entries->size());
  std::map<int64_t, std::vector<ScanEntry>> buckets;
  for (ScanEntry& e : *entries) {
    if (e.missing) {
      ++report.Unchecked[std::string(kUncheckedMissing)];
      continue;
    }
    if (e.size > 0) buckets[e.size].push_back(std::move(e));
  }
  std::erase_if(buckets, [](const auto& b) { return b.second.size() < 2; });
  const int64_t total = static_cast<int64_t>(buckets.size());
  int64_t done = 0;
  for (auto& [size, bucket] : buckets) {
    if (auto err = ctx.Err()) return core::Fail(*err);
    auto hashed = checkBucket(lib, ctx, bucket, report);
    if (!hashed) return core::Fail(hashed.error());
    report.Hashed += *hashed;
    ++done;
    if (done % kSameReportEvery == 0 || done == total) {
      progress(kStageSame, done, total);
    }
  }
  if (options.MakeLookPrints) {
    LookRunLock hold(lib);
    int workers = options.Workers > 0 ? options.Workers : 2;
    auto counts = options.MakeLookPrints(
        lib, ctx, workers,
        [&progress](int64_t d, int64_t t) { progress(kStageAlike, d, t); },
        report.Unchecked);
    if (!counts) return core::Fail(counts.error());
    report.Printed = counts->Printed;
    report.Pictures = counts->Pictures;
  }
  return report;
}

jobs::Spec DupScanSpec(std::string_view library) {
  jobs::Spec s;
  s.Kind = std::string(kDupScanKind);
  s.Lane = std::string(jobs::kLaneIO);
  s.Priority = -10;
  core::Json params = core::Json::object();
  params["library"] = std::string(library);
  s.Params = core::EncodeJSON(params);
  s.Title = "Check for duplicates";
  s.Owner = std::string(kOwnerPrefix) + std::string(library);
  s.Idempotent = true;
  return s;
}

core::Result<LibraryPtr> JobLibrary(const LibraryFinder& find,
                                    const jobs::Job& job) {
  auto [p, bad] = jobs::Params<DupScanParams>(job);
  if (bad) return core::Fail(bad->AsError());
  if (p.Library.empty()) {
    return core::Fail(jobs::InvalidParams("no library", job).AsError());
  }
  LibraryPtr lib = find ? find(p.Library) : nullptr;
  if (lib == nullptr) {
    return core::Fail(
        jobs::JobError(kCodeLibraryClosed, "the library is not open").AsError());
  }
  return lib;
}

void ReportStage(const jobs::ProgressFunc& progress, std::string_view stage,
                 double fraction) {
  if (!progress) return;
  jobs::Progress pr;
  pr.Stage = std::string(stage);
  pr.Fraction = fraction;
  progress(pr);
}

namespace {

double fractionOf(int64_t done, int64_t total) {
  return total <= 0 ? 0 : static_cast<double>(done) / static_cast<double>(total);
}

core::Result<std::string> runDupScan(const LibraryFinder& find,
                                     const LookAlikeSteps& steps,
                                     const core::Context& ctx,
                                     const jobs::Job& job,
                                     const jobs::ProgressFunc& progress) {
  auto found = JobLibrary(find, job);
  if (!found) return core::Fail(found.error());
  LibraryPtr lib = *found;
  auto report_stage = [&progress](std::string_view stage, double fraction) {
    ReportStage(progress, stage, fraction);
  };
  core::Context bctx = Background(ctx);
  // Taken before the look prints and held through the matching.
  std::optional<LookRunLock> held;
  DupScanOptions opts;
  opts.Workers = 2;
  if (steps.MakeLookPrints) {
    opts.MakeLookPrints = [&](Library& l, const core::Context& c, int workers,
                              const CountProgress& pr,
                              std::map<std::string, int64_t>& unchecked) {
      if (!held) held.emplace(l);
      return steps.MakeLookPrints(l, c, workers, pr, unchecked);
    };
  }
  opts.Progress = [&](std::string_view stage, int64_t done, int64_t total) {
    double f = fractionOf(done, total);
    report_stage(stage, stage == kStageSame ? 0.2 * f : 0.2 + 0.4 * f);
  };
  auto report = ScanDuplicates(*lib, bctx, opts);
  if (!report) return core::Fail(report.error());
  if (steps.MatchLookAlikes) {
    if (!held) held.emplace(*lib);
    auto matched = steps.MatchLookAlikes(
        *lib, bctx, [&](int64_t done, int64_t total) {
          report_stage(kStageCompare,
                       0.6 + 0.4 * static_cast<double>(done) /
                                 static_cast<double>(std::max<int64_t>(total, 1)));
        });
    if (!matched) return core::Fail(matched.error());
    report->Compared = matched->Compared;
    report->Pairs = matched->Pairs;
  }
  return core::EncodeJSON(ScanReportJSON(*report));
}

}  // namespace

LookAlikeSteps LibraryLookAlikes() {
  LookAlikeSteps steps;
  steps.MakeLookPrints =
      [](Library& lib, const core::Context& ctx, int workers,
         const CountProgress& progress,
         std::map<std::string, int64_t>& unchecked)
      -> core::Result<LookPrintCounts> {
    LookRun run;
    auto made = makeLookPrints(lib, ctx, workers, progress, unchecked, run);
    if (!made) return core::Fail(made.error());
    return LookPrintCounts{.Printed = run.printed, .Pictures = run.current};
  };
  steps.MatchLookAlikes = [](Library& lib, const core::Context& ctx,
                             const CountProgress& progress)
      -> core::Result<LookMatchCounts> {
    auto r = MatchLookAlikes(lib, ctx, progress);
    if (!r) return core::Fail(r.error());
    return LookMatchCounts{.Compared = r->Compared, .Pairs = r->Pairs};
  };
  return steps;
}

std::shared_ptr<jobs::Executor> DupScanExecutor(LibraryFinder find,
                                                LookAlikeSteps steps) {
  return std::make_shared<jobs::ExecutorFunc>(
      [find = std::move(find), steps = std::move(steps)](
          const core::Context& ctx, const jobs::Job& job,
          const jobs::ProgressFunc& progress, const jobs::ChunkFunc&) {
        return runDupScan(find, steps, ctx, job, progress);
      });
}

}  // namespace lumbra::library
