#include "library/ingest/ingest.h"
#include "library/ingest/ingest_internal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "atomicfile/errors.h"
#include "atomicfile/mkdir_all.h"
#include "core/format.h"
#include "core/id.h"
#include "core/paths.h"
#include "library/library_internal.h"
#include "library/model/errors.h"
#include "library/model/errors_internal.h"
#include "library/model/hash.h"
#include "library/model/hash_internal.h"
#include "library/ingest/ingest_write_internal.h"
#include "library/item_files.h"
#include "library/item_files_internal.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/catalogue/item_rows.h"
#include "library/model/kinds.h"
#include "library/model/kinds_internal.h"
#include "library/library.h"
#include "library/ingest/linked.h"
#include "library/ingest/linked_internal.h"
#include "library/ingest/live_internal.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "library/catalogue/tag_maker.h"
#include "library/catalogue/tag_maker_internal.h"
#include "library/model/timing.h"

namespace lumbra::library {

namespace {

using Clock = StepTiming::Clock;

core::Time milliTime(int64_t sec, int64_t nsec) {
  return core::FromUnixMilli(sec * 1000 + nsec / 1'000'000);
}

// The file's birth time cut to milliseconds; the zero time when the file
// system keeps none.
core::Time birthTime(const std::string& path, bool follow) {
  struct statx stx;
  int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BTIME, &stx) != 0) return {};
  if ((stx.stx_mask & STATX_BTIME) == 0) return {};
  return milliTime(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
}

// The item's name when the options give none: the base name without its
// extension, else the whole base name.
std::string nameOf(std::string_view base) {
  size_t dot = base.rfind('.');
  std::string_view stem =
      dot == std::string_view::npos ? base : base.substr(0, dot);
  std::string name = cleanNameLogged("item", stem, kItemNameLimit);
  if (name.empty()) name = cleanNameLogged("item", base, kItemNameLimit);
  return name;
}

void removeDir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// The result for an item that already holds the content: merged into when
// the options ask for it.
core::Result<IngestResult> duplicate(Library& lib, const core::Context& ctx,
                                     Item existing, const IngestOptions& opts) {
  IngestResult res;
  res.Item = std::move(existing);
  res.Existing = true;
  if (!opts.Merge) return res;
  auto merged = MergeInto(lib, ctx, res.Item.ID, opts.MergeForAgent, opts);
  if (!merged) return core::Fail(merged.error());
  res.Merged = *merged;
  if (!merged->Locked) {
    if (auto again = ItemOn(internal::Writer(lib), ctx, res.Item.ID))
      res.Item = std::move(*again);
  }
  return res;
}

// The ingest of a regular file at an absolute path, `st` its information.
core::Result<IngestResult> ingestFile(Library& lib, const core::Context& ctx,
                                      const std::string& path,
                                      const struct stat& st,
                                      const IngestOptions& opts,
                                      const DiskOps& ops) {
  StepTiming& timing = StepTiming::Default();
  Storage storage = opts.Storage.empty() ? lib.Meta().Storage : opts.Storage;
  if (storage.empty()) storage = std::string(kManaged);
  if (storage != kManaged && storage != kLinked) {
    return core::Fail(core::Errorf("ingest: storage %q: %w", storage,
                                   core::ErrInvalidRequest));
  }

  if (storage == kLinked) {
    auto known = ItemByPath(lib, ctx, path);
    if (!known) return core::Fail(known.error());
    if (*known) {
      LinkCheck partial;
      auto check = checkInPlace(lib, ctx, **known, &partial);
      if (!check) return core::Fail(check.error());
      IngestResult res;
      res.Item = std::move(check->Item);
      res.Existing = true;
      res.Refreshed = check->State == LinkChanged;
      return res;
    }
  }

  auto start = Clock::now();
  auto hash = opts.NoFollow ? hashNoFollow(ctx, path, st) : HashFile(ctx, path);
  timing.Since("ingest.hash", start);
  if (!hash) return core::Fail(hash.error());

  if (!opts.AllowDuplicate) {
    start = Clock::now();
    auto found = ItemByHash(lib, ctx, *hash);
    timing.Since("ingest.duplicate", start);
    if (!found) return core::Fail(found.error());
    if (*found) return duplicate(lib, ctx, std::move(**found), opts);
  }

  Detection kind = Detect(path);
  LiveInfo live = liveHalf(lib, path, opts);
  core::Time now = core::ToMilli(internal::Now(lib));

  IngestInput in;
  in.source = path;
  in.base = core::Base(path);
  in.live = live;
  Item& it = in.item;
  it.ID = core::NewID(now);
  it.Kind = kind.Kind;
  it.MIME = kind.MIME;
  it.Ext = extOf(in.base);
  it.Name = cleanNameLogged("item", opts.Name, kItemNameLimit);
  if (it.Name.empty()) it.Name = nameOf(in.base);
  it.FileName = in.base;
  it.Storage = storage;
  it.Size = st.st_size;
  it.Hash = *hash;
  it.Note = cutNote(opts.Note);
  it.SourceURL = opts.SourceURL;
  it.SourceApp = opts.SourceApp;
  it.FileCTime = birthTime(path, !opts.NoFollow);
  it.FileMTime = milliTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  it.AddedAt = now;
  it.UpdatedAt = now;
  it.LiveID = live.ContentID;

  std::string dir = lib.ItemDir(it.ID);
  if (auto r = atomicfile::MkdirAll(dir, 0755); !r)
    return core::Fail(r.error());

  start = Clock::now();
  if (storage == kManaged) {
    it.RelPath = storedName(in.base);
    in.copy = dir + "/" + it.RelPath;
    // Without NoFollow a link at the path brings in what it points to; the
    // copy itself never follows one.
    std::string from = path;
    if (!opts.NoFollow) {
      std::error_code ec;
      auto target = std::filesystem::canonical(path, ec);
      if (!ec) from = target.string();
    }
    auto placed = cloneInto(ctx, from, in.copy, ops);
    if (placed && opts.NoFollow) placed = checkCopy(ctx, in.copy, it.Hash);
    if (!placed) {
      removeDir(dir);
      return core::Fail(core::Errorf("ingest %s: %w", path, placed.error()));
    }
  } else {
    it.AbsPath = path;
    auto fp = Fingerprint(path);
    if (!fp) {
      removeDir(dir);
      return core::Fail(fp.error());
    }
    it.Fingerprint = *fp;
  }
  timing.Since("ingest.copy", start);

  IngestOutput out;
  auto wrote = ingestWrite(lib, ctx, opts, in, out);
  std::vector<core::Error> errors;
  if (!wrote) errors.push_back(wrote.error());
  if (out.made) {
    if (auto r = internal::TagsMade(lib, ctx); !r) errors.push_back(r.error());
  }

  if (out.paired) {
    removeDir(dir);
    IngestResult res;
    res.Item = *out.paired;
    res.Paired = true;
    auto again = ItemOn(internal::Writer(lib), ctx, res.Item.ID);
    if (again) {
      res.Item = std::move(*again);
    } else {
      errors.push_back(again.error());
    }
    if (auto err = joinErrors(errors)) return core::Fail(*err);
    return res;
  }

  if (out.inserted) {
    // The item stands whatever fails from here on. A sidecar the funnel
    // could not write is remembered and written again by a later change,
    // but the failure is still returned, not hidden behind a success; the
    // folders' automatic tags are set only when nothing failed.
    IngestResult res;
    if (out.after) {
      out.after();
      res.Paired = true;
    }
    if (auto err = joinErrors(errors)) return core::Fail(*err);
    if (!opts.Folders.empty()) {
      if (auto r = applyAutoTags(lib, ctx, opts.Folders, {it.ID}); !r) {
        return core::Fail(r.error());
      }
    }
    auto again = ItemOn(internal::Writer(lib), ctx, it.ID);
    if (!again) return core::Fail(again.error());
    res.Item = std::move(*again);
    return res;
  }

  // Nothing of this ingest was written.
  removeDir(dir);
  if (out.existing) return duplicate(lib, ctx, std::move(*out.existing), opts);
  if (auto err = joinErrors(errors)) return core::Fail(*err);
  return core::Fail(core::Errorf("ingest %s: nothing written", path));
}

}  // namespace

core::Result<IngestResult> Ingest(Library& lib, const core::Context& ctx,
                                  std::string_view path,
                                  const IngestOptions& opts) {
  return ingestWith(lib, ctx, path, opts, {});
}

core::Result<IngestResult> ingestWith(Library& lib, const core::Context& ctx,
                                      std::string_view path,
                                      const IngestOptions& opts,
                                      const DiskOps& ops) {
  // The system would read such a path only up to its NUL byte: a file
  // other than the one named.
  if (path.find('\0') != std::string_view::npos) {
    return core::Fail(core::Errorf("ingest %q: a NUL byte in the path: %w",
                                   path, core::ErrInvalidRequest));
  }
  std::string abs;
  {
    std::error_code ec;
    auto p =
        std::filesystem::absolute(std::filesystem::path(std::string(path)), ec);
    if (ec) {
      return core::Fail(core::Errorf("ingest %s: %s", path, ec.message()));
    }
    abs = core::CleanPath(p.string());
  }
  struct stat st;
  int rc = opts.NoFollow ? ::lstat(abs.c_str(), &st) : ::stat(abs.c_str(), &st);
  if (rc != 0) {
    return core::Fail(
        atomicfile::PathError(opts.NoFollow ? "lstat" : "stat", abs, errno));
  }
  if (!S_ISREG(st.st_mode)) {
    return core::Fail(core::Errorf("ingest %s: not a regular file: %w", abs,
                                   core::ErrInvalidRequest));
  }
  auto res = ingestFile(lib, ctx, abs, st, opts, ops);
  if (res && opts.NoFollow) {
    struct stat again;
    if (::lstat(abs.c_str(), &again) == 0) {
      FileStamp stamp = StampOf(st);
      if (stamp.Same(&again)) res->Source = stamp;
    }
  }
  return res;
}

}  // namespace lumbra::library
