#include "library/ingest/ingest.h"
#include "library/ingest/ingest_internal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>
#include <variant>

#include "atomicfile/errors.h"
#include "atomicfile/file.h"
#include "atomicfile/mkdir_all.h"
#include "core/format.h"
#include "core/id.h"
#include "core/parallel.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "library/library_internal.h"
#include "library/model/errors.h"
#include "library/model/errors_internal.h"
#include "library/model/hash.h"
#include "library/model/clone.h"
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
#include "store/sqlitedb/conn.h"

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

// Whether an item with a file of this size is in the library (Trash
// included): only then can the content be there already, and only then is
// the file read once before it is copied.
core::Result<bool> sizeKnown(Library& lib, const core::Context& ctx,
                             int64_t size) {
  auto rows = internal::Reader(lib, ctx).Query(
      ctx, "SELECT 1 FROM items WHERE size = ? AND hash != '' LIMIT 1",
      {store::sqlitedb::Value(size)});
  if (!rows) return core::Fail(rows.error());
  return !rows->rows.empty();
}

// A new item made ready before anything is written.
struct Prepared {
  IngestInput in;
  std::string dir;   // its item folder
  std::string from;  // the path read: a link's target unless NoFollow
};

// Either the result for a file whose item is there already, or the new
// item to make.
using Preparation = std::variant<IngestResult, Prepared>;

// The checks and reads of an ingest before anything is written: the
// storage, a linked file already known by its path, the content already
// there (the file read only when an item of its size exists), and the new
// item's fields. `path` is absolute, `st` its information.
core::Result<Preparation> prepare(Library& lib, const core::Context& ctx,
                                  const std::string& path,
                                  const struct stat& st,
                                  const IngestOptions& opts) {
  StepTiming& timing = StepTiming::Default();
  Storage storage = opts.Storage.empty() ? lib.Meta().Storage : opts.Storage;
  if (storage.empty()) storage = std::string(kManaged);
  if (storage != kManaged && storage != kLinked) {
    return core::Fail(core::Errorf("ingest: storage %q: %w", storage,
                                   core::ErrInvalidRequest));
  }

  if (storage == kLinked) {
    // item.json holds text: a path that is not UTF-8 would come back from
    // it naming another file.
    if (!core::ValidUTF8(path)) {
      return core::Fail(
          core::Errorf("ingest %s: a linked file needs a path in UTF-8: %w",
                       core::ToValidUTF8(path), core::ErrInvalidRequest));
    }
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
      return Preparation(std::move(res));
    }
  }

  // A linked file is read here once; a managed one is hashed as it is
  // copied, and read beforehand only when its content may be there.
  std::string hash;
  bool read_first = storage == kLinked;
  if (!read_first && !opts.AllowDuplicate) {
    auto known = sizeKnown(lib, ctx, st.st_size);
    if (!known) return core::Fail(known.error());
    read_first = *known;
  }
  if (read_first) {
    auto start = Clock::now();
    auto h = opts.NoFollow ? hashNoFollow(ctx, path, st) : HashFile(ctx, path);
    timing.Since("ingest.hash", start);
    if (!h) return core::Fail(h.error());
    hash = std::move(*h);
  }
  if (!hash.empty() && !opts.AllowDuplicate) {
    auto start = Clock::now();
    auto found = ItemByHash(lib, ctx, hash);
    timing.Since("ingest.duplicate", start);
    if (!found) return core::Fail(found.error());
    if (*found) {
      auto res = duplicate(lib, ctx, std::move(**found), opts);
      if (!res) return core::Fail(res.error());
      return Preparation(std::move(*res));
    }
  }

  Detection kind = Detect(path);
  core::Time now = core::ToMilli(internal::Now(lib));

  Prepared p;
  IngestInput& in = p.in;
  in.source = path;
  in.base = core::Base(path);
  in.live = liveHalf(lib, path, opts);
  Item& it = in.item;
  it.ID = core::NewID(now);
  it.Kind = kind.Kind;
  it.MIME = kind.MIME;
  it.Ext = extOf(in.base);
  it.Name = cleanNameLogged("item", opts.Name, kItemNameLimit);
  if (it.Name.empty()) it.Name = nameOf(in.base);
  // As item.json holds it: a name that is not UTF-8 comes back from there
  // with U+FFFD in place of its stray bytes, and so is the file stored.
  it.FileName = core::ToValidUTF8(in.base);
  it.Storage = storage;
  it.Size = st.st_size;
  it.Hash = hash;
  it.Note = cutNote(opts.Note);
  it.SourceURL = opts.SourceURL;
  it.SourceApp = opts.SourceApp;
  it.FileCTime = birthTime(path, !opts.NoFollow);
  it.FileMTime = milliTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  it.AddedAt = now;
  it.UpdatedAt = now;
  it.LiveID = in.live.ContentID;
  p.dir = lib.ItemDir(it.ID);
  p.from = path;
  if (storage == kManaged) {
    it.RelPath = storedName(in.base);
    in.copy = p.dir + "/" + it.RelPath;
    // Without NoFollow a link at the path brings in what it points to; the
    // copy itself never follows one.
    if (!opts.NoFollow) {
      std::error_code ec;
      auto target = std::filesystem::canonical(path, ec);
      if (!ec) p.from = target.string();
    }
  } else {
    it.AbsPath = path;
  }
  return Preparation(std::move(p));
}

// Makes the item folder and puts the file in it: a managed file is copied
// (or cloned) and hashed in one read, so that the hash and size describe
// exactly the bytes stored; a linked one gets its fingerprint. Its intent
// must be recorded first (internal::PendItems). The copy is not flushed.
// On failure the folder is removed.
core::Result<void> place(const core::Context& ctx, Prepared& p,
                         const IngestOptions& opts, const DiskOps& ops) {
  auto start = Clock::now();
  if (auto r = atomicfile::MkdirAll(p.dir, 0755); !r) {
    return core::Fail(r.error());
  }
  Item& it = p.in.item;
  if (it.Storage == kManaged) {
    auto stored = copyInto(ctx, p.from, p.in.copy, opts.NoFollow, ops);
    if (!stored) {
      removeDir(p.dir);
      return core::Fail(
          core::Errorf("ingest %s: %w", p.in.source, stored.error()));
    }
    it.Hash = stored->Hash;
    it.Size = stored->Size;
  } else {
    auto fp = Fingerprint(p.in.source);
    if (!fp) {
      removeDir(p.dir);
      return core::Fail(fp.error());
    }
    it.Fingerprint = *fp;
  }
  StepTiming::Default().Since("ingest.copy", start);
  return {};
}

// Flushes the copy of a managed file to the device.
core::Result<void> syncCopy(const Prepared& p) {
  if (p.in.item.Storage != kManaged) return {};
  int fd = ::open(p.in.copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return core::Fail(atomicfile::PathError("open", p.in.copy, errno));
  atomicfile::File f(fd, p.in.copy);
  if (auto r = atomicfile::FullSync(f); !r) return r;
  return f.Close();
}

// Removes the folders of items that were not written and drops their
// intents.
void dropFolders(Library& lib, const std::vector<const Prepared*>& dropped) {
  std::vector<std::string> ids;
  for (const Prepared* p : dropped) {
    removeDir(p->dir);
    ids.push_back(p->in.item.ID);
  }
  if (!ids.empty()) {
    internal::UnpendItems(lib, core::Context::Background(), ids);
  }
}

// The ingest of a regular file at an absolute path, `st` its information.
core::Result<IngestResult> ingestFile(Library& lib, const core::Context& ctx,
                                      const std::string& path,
                                      const struct stat& st,
                                      const IngestOptions& opts,
                                      const DiskOps& ops) {
  auto prepared = prepare(lib, ctx, path, st, opts);
  if (!prepared) return core::Fail(prepared.error());
  if (auto* res = std::get_if<IngestResult>(&*prepared)) return std::move(*res);
  Prepared& p = std::get<Prepared>(*prepared);
  const Item& it = p.in.item;

  if (auto r = internal::PendItems(lib, ctx, {it.ID}); !r) {
    return core::Fail(r.error());
  }
  if (auto r = place(ctx, p, opts, ops); !r) {
    dropFolders(lib, {&p});
    return core::Fail(r.error());
  }
  if (auto r = syncCopy(p); !r) {
    dropFolders(lib, {&p});
    return core::Fail(core::Errorf("ingest %s: %w", path, r.error()));
  }

  IngestOutput out;
  auto wrote = ingestWrite(lib, ctx, opts, p.in, out);
  std::vector<core::Error> errors;
  if (!wrote) errors.push_back(wrote.error());
  if (!wrote && out.inserted) {
    // The write ran, but the change may have failed at its final commit,
    // which takes the rows back: the joined motion item keeps its files
    // unless the new row is really there.
    auto held = internal::Writer(lib).Query(
        core::Context::Background(), "SELECT 1 FROM items WHERE id = ?",
        {store::sqlitedb::Value(it.ID)});
    if (held && held->rows.empty()) {
      out.inserted = false;
      out.made = false;
      out.after = nullptr;
      if (out.undo) out.undo();
    } else if (!held) {
      out.after = nullptr;  // cannot tell: both names stay
    }
  }
  if (out.made) {
    if (auto r = internal::TagsMade(lib, ctx); !r) errors.push_back(r.error());
  }

  if (out.paired) {
    dropFolders(lib, {&p});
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
  dropFolders(lib, {&p});
  if (out.existing) return duplicate(lib, ctx, std::move(*out.existing), opts);
  if (auto err = joinErrors(errors)) return core::Fail(*err);
  return core::Fail(core::Errorf("ingest %s: nothing written", path));
}

// The path made absolute and clean, and its information: a regular file's
// (not following a link with NoFollow), else the error Ingest documents.
core::Result<std::pair<std::string, struct stat>> examine(
    std::string_view path, const IngestOptions& opts) {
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
  return std::make_pair(std::move(abs), st);
}

// With NoFollow, sets the result's source stamp when the path still names
// the very file that came in.
void stampSource(core::Result<IngestResult>& res, const std::string& abs,
                 const struct stat& st, const IngestOptions& opts) {
  if (!res || !opts.NoFollow) return;
  struct stat again;
  if (::lstat(abs.c_str(), &again) == 0) {
    FileStamp stamp = StampOf(st);
    if (stamp.Same(&again)) res->Source = stamp;
  }
}

// The most files of a batch copied at once.
constexpr size_t kCopiers = 8;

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
  auto examined = examine(path, opts);
  if (!examined) return core::Fail(examined.error());
  const auto& [abs, st] = *examined;
  auto res = ingestFile(lib, ctx, abs, st, opts, ops);
  stampSource(res, abs, st, opts);
  return res;
}

std::vector<core::Result<IngestResult>> IngestMany(
    Library& lib, const core::Context& ctx,
    const std::vector<std::string>& paths, const IngestOptions& opts) {
  return ingestManyWith(lib, ctx, paths, opts, {});
}

std::vector<core::Result<IngestResult>> ingestManyWith(
    Library& lib, const core::Context& ctx,
    const std::vector<std::string>& paths, const IngestOptions& opts,
    const DiskOps& ops) {
  const size_t n = paths.size();
  std::vector<core::Result<IngestResult>> results(
      n, core::Result<IngestResult>(core::Fail("ingest: not done")));
  std::vector<std::optional<std::pair<std::string, struct stat>>> examined(n);
  std::vector<std::optional<Prepared>> prepared(n);
  // Set by several threads at once: one byte each, never vector<bool>'s
  // shared words.
  std::vector<char> alone(n, 0);  // Live Photo halves: one at a time

  // Checks and reads, nothing written yet.
  core::ParallelFor(n, kCopiers, [&](size_t i) {
    auto e = examine(paths[i], opts);
    if (!e) {
      results[i] = core::Fail(e.error());
      return;
    }
    examined[i] = std::move(*e);
    auto p = prepare(lib, ctx, examined[i]->first, examined[i]->second, opts);
    if (!p) {
      results[i] = core::Fail(p.error());
    } else if (auto* res = std::get_if<IngestResult>(&*p)) {
      results[i] = std::move(*res);
    } else if (std::get<Prepared>(*p).in.live.Half != kNoHalf) {
      alone[i] = 1;
    } else {
      prepared[i] = std::move(std::get<Prepared>(*p));
    }
  });

  std::vector<size_t> batch;
  for (size_t i = 0; i < n; ++i) {
    if (prepared[i]) batch.push_back(i);
  }
  auto failAll = [&](const std::vector<size_t>& which, const core::Error& e) {
    for (size_t i : which) results[i] = core::Fail(e);
  };
  if (!batch.empty()) {
    std::vector<std::string> ids;
    for (size_t i : batch) ids.push_back(prepared[i]->in.item.ID);
    if (auto r = internal::PendItems(lib, ctx, ids); !r) {
      failAll(batch, r.error());
      batch.clear();
    }
  }

  // The copies, several at once, then one flush of the volume for them all.
  std::vector<char> placed(n, 0);
  core::ParallelFor(batch.size(), kCopiers, [&](size_t k) {
    size_t i = batch[k];
    auto r = place(ctx, *prepared[i], opts, ops);
    if (!r) {
      results[i] = core::Fail(r.error());
    } else {
      placed[i] = 1;
    }
  });
  std::vector<size_t> ready;
  std::vector<const Prepared*> dropped;
  for (size_t i : batch) {
    if (placed[i]) {
      ready.push_back(i);
    } else {
      dropped.push_back(&*prepared[i]);
    }
  }
  if (!ready.empty()) {
    if (auto r = atomicfile::SyncVolume(lib.Dir()); !r) {
      failAll(ready, r.error());
      for (size_t i : ready) dropped.push_back(&*prepared[i]);
      ready.clear();
    }
  }

  // The rows in one transaction; their sidecars in one batch.
  std::vector<std::string> inserted;
  if (!ready.empty()) {
    std::vector<const Item*> items;
    for (size_t i : ready) items.push_back(&prepared[i]->in.item);
    BatchOutput out;
    auto wrote = ingestBatchWrite(lib, ctx, opts, items, out);
    std::vector<core::Error> errors;
    if (!wrote) errors.push_back(wrote.error());
    if (out.made) {
      if (auto r = internal::TagsMade(lib, ctx); !r) {
        errors.push_back(r.error());
      }
    }
    for (size_t k = 0; k < ready.size(); ++k) {
      if (k < out.inserted.size() && out.inserted[k]) {
        inserted.push_back(items[k]->ID);
      }
    }
    if (errors.empty() && !opts.Folders.empty() && !inserted.empty()) {
      if (auto r = applyAutoTags(lib, ctx, opts.Folders, inserted); !r) {
        errors.push_back(r.error());
      }
    }
    auto failure = joinErrors(errors);
    for (size_t k = 0; k < ready.size(); ++k) {
      size_t i = ready[k];
      const Item& item = *items[k];
      if (k < out.inserted.size() && out.inserted[k]) {
        if (failure) {
          results[i] = core::Fail(*failure);
          continue;
        }
        auto again = ItemOn(internal::Writer(lib), ctx, item.ID);
        if (!again) {
          results[i] = core::Fail(again.error());
        } else {
          IngestResult res;
          res.Item = std::move(*again);
          results[i] = std::move(res);
        }
        continue;
      }
      dropped.push_back(&*prepared[i]);
      std::optional<Item> existing;
      if (k < out.existing.size() && out.existing[k]) {
        existing = std::move(out.existing[k]);
      } else if (auto twin = out.twin_of.find(k); twin != out.twin_of.end()) {
        auto again = ItemOn(internal::Writer(lib), ctx, items[twin->second]->ID);
        if (again) existing = std::move(*again);
      }
      if (existing) {
        results[i] = duplicate(lib, ctx, std::move(*existing), opts);
      } else if (failure) {
        results[i] = core::Fail(*failure);
      } else {
        results[i] = core::Fail(
            core::Errorf("ingest %s: nothing written", paths[i]));
      }
    }
  }
  dropFolders(lib, dropped);

  for (size_t i = 0; i < n; ++i) {
    if (alone[i]) {
      results[i] = ingestFile(lib, ctx, examined[i]->first,
                              examined[i]->second, opts, ops);
    }
    if (examined[i]) {
      stampSource(results[i], examined[i]->first, examined[i]->second, opts);
    }
  }
  return results;
}

}  // namespace lumbra::library
