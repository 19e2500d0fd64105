// The write funnel: every change of a library's items, folders and tags runs
// its database write under the library's mutex, rewrites the sidecars the
// write touched before the mutex is released, remembers those that failed,
// and announces the change once the mutex is free.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>

#include "atomicfile/errors.h"
#include "atomicfile/file.h"
#include "atomicfile/write.h"
#include "core/format.h"
#include "core/parallel.h"
#include "library/model/errors.h"
#include "library/model/errors_internal.h"
#include "library/model/events.h"
#include "library/item_files_internal.h"
#include "library/library.h"
#include "library/model/board_rows.h"
#include "library/sidecar/board_json.h"
#include "library/sidecar/smart_text.h"
#include "library/sidecar/smart_text_internal.h"
#include "library/model/timing.h"
#include "library/unsync_internal.h"
#include "library/model/meta_internal.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {

namespace {

// How many item sidecars are built before they are written, so that a
// change of many items never holds all their texts at once.
constexpr size_t kBuildChunk = 256;

// The sidecar file inside an item folder.
constexpr std::string_view kItemSidecar = "item.json";

core::Error closedError() {
  return core::Errorf("library: %w", core::ErrLibraryClosed);
}

// Writes a sidecar's text whole; a failure names the sidecar, not only the
// temporary file it was written through.
core::Result<void> writeSidecarFile(const std::string& path,
                                    const std::string& text,
                                    bool flush = true) {
  auto r = flush ? writeFileAtomic(path, text)
                 : atomicfile::WriteFrom(
                       path, 0644,
                       [&](atomicfile::File& f) { return f.Write(text); }, {});
  if (!r) {
    return core::Fail(core::Errorf("writing %s: %w", path, r.error()));
  }
  return {};
}

// Removes the temporary files a cut-short atomic write left in dir.
void sweepTemporaries(const std::string& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (atomicfile::IsTempName(entry.path().filename().string())) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
}

}  // namespace

core::Result<void> Library::change(const core::Context& ctx, unsigned flags,
                                   const WriteFunc& write) {
  auto done = commit(ctx, flags, write);
  if (!done) return core::Fail(done.error());

  // The mutex is free again: subscribers may read the library.
  if (flags & changeFolders) {
    ContentChanged ev;
    ev.Library = done->library;
    ev.What = "folders";
    core::Publish(bus_, ev);
  }
  if (flags & changeTags) {
    ContentChanged ev;
    ev.Library = done->library;
    ev.What = "tags";
    ev.Made = (flags & changeTagsMade) != 0;
    core::Publish(bus_, ev);
  }
  if (flags & changeSmartFile) {
    ContentChanged ev;
    ev.Library = done->library;
    ev.What = "smart";
    core::Publish(bus_, ev);
  }
  if (!done->ids.empty()) {
    ContentChanged ev;
    ev.Library = done->library;
    ev.What = (flags & changeSuggestions) ? "suggestions" : "items";
    ev.IDs = std::move(done->ids);
    core::Publish(bus_, ev);
  }
  if (auto joined = joinErrors(done->errors)) {
    return core::Fail(core::Errorf("library: sidecars: %w", *joined));
  }
  return {};
}

core::Result<Library::Committed> Library::commit(const core::Context& ctx,
                                                 unsigned flags,
                                                 const WriteFunc& write) {
  std::lock_guard lock(mu_);
  if (closed_) return core::Fail(closedError());
  std::vector<std::string> file_keys;
  if (flags & changeFolders) file_keys.emplace_back(kFoldersKey);
  if (flags & changeTags) file_keys.emplace_back(kTagsKey);
  if (flags & changeSmartFile) file_keys.emplace_back(kSmartKey);

  core::Result<std::vector<std::string>> written;
  if (flags == 0 || sidecars_ == nullptr) {
    written = write();
    if (!written) return core::Fail(written.error());
  } else {
    // The sidecars to write are recorded in the change's own transaction,
    // so that a kill between its commit and their writing leaves them for
    // the next open to write.
    auto enclosed = db_->Enclose(
        ctx,
        [&]() -> core::Result<void> {
          written = write();
          if (!written) return core::Fail(written.error());
          return {};
        },
        [&](store::sqlitedb::Tx& tx) -> core::Result<void> {
          std::vector<std::string> keys = file_keys;
          for (const std::string& id : *written) {
            if (store::sqlitedb::ValidID(id)) keys.push_back(itemKey(id));
          }
          return unsync_.pendOn(tx, keys);
        });
    if (!enclosed) return core::Fail(enclosed.error());
  }
  // The database change is in: its sidecars, and the record of those that
  // fail, follow it whatever becomes of the caller's context. Were they cut
  // short by a cancellation, the sidecars would stay stale, and the record
  // that makes a later open retry them would not be written either.
  const core::Context after = core::Context::Background();

  Committed out;
  out.ids = std::move(*written);
  std::sort(out.ids.begin(), out.ids.end());
  out.ids.erase(std::unique(out.ids.begin(), out.ids.end()), out.ids.end());
  out.library = meta_.ID;
  if (sidecars_ == nullptr) return out;

  std::set<std::string> tried;
  std::vector<UnsyncSet::Outcome> outcomes;
  auto note = [&](const std::string& key, core::Result<void> r) {
    tried.insert(key);
    if (!r) out.errors.push_back(r.error());
    outcomes.push_back({key, std::move(r)});
  };
  if (flags & changeFolders) {
    note(std::string(kFoldersKey), writeFolders(after));
  }
  if (flags & changeTags) note(std::string(kTagsKey), writeTags(after));
  if (flags & changeSmartFile) {
    note(std::string(kSmartKey), writeSmart(after));
  }
  auto started = StepTiming::Clock::now();
  const bool batch = (flags & changeBatch) != 0;
  std::vector<core::Result<void>> results =
      writeSidecars(after, out.ids, !batch);
  if (batch && !out.ids.empty()) {
    if (auto r = atomicfile::SyncVolume(dir_); !r) {
      for (auto& one : results) {
        if (one) one = core::Fail(r.error());
      }
    }
  }
  if (!out.ids.empty()) StepTiming::Default().Since("sidecar", started);
  for (size_t i = 0; i < out.ids.size(); ++i) {
    note(itemKey(out.ids[i]), std::move(results[i]));
  }
  unsync_.record(after, outcomes);
  resyncLocked(after, tried);
  return out;
}

core::Result<std::optional<core::Error>> Library::changeFile(
    const core::Context& ctx, const std::string& key,
    const FileWriteFunc& write) {
  std::lock_guard lock(mu_);
  if (closed_) return core::Fail(closedError());
  std::optional<std::string> text;
  auto enclosed = db_->Enclose(
      ctx,
      [&]() -> core::Result<void> {
        auto r = write();
        if (!r) return core::Fail(r.error());
        text = std::move(*r);
        return {};
      },
      [&](store::sqlitedb::Tx& tx) -> core::Result<void> {
        return unsync_.pendOn(tx, {key});
      });
  if (!enclosed) return core::Fail(enclosed.error());
  // As in commit: the file follows the committed change whatever becomes of
  // the caller's context.
  const core::Context after = core::Context::Background();
  core::Result<void> written = writeBoardKey(key, text);
  unsync_.record(after, {{key, written}});
  resyncLocked(after, {key});
  if (!written) return std::optional<core::Error>(written.error());
  return std::optional<core::Error>();
}

core::Result<void> Library::syncFile(const core::Context& ctx,
                                     const std::string& key) {
  if (closed_) return core::Fail(closedError());
  if (auto r = unsync_.pend(ctx, {key}); !r) return core::Fail(r.error());
  const core::Context after = core::Context::Background();
  core::Result<void> written = writeKey(after, key);
  unsync_.record(after, {{key, written}});
  return written;
}

core::Result<void> Library::tagsMade(const core::Context& ctx) {
  return change(ctx, changeTags | changeTagsMade,
                [] { return core::Result<std::vector<std::string>>(); });
}

size_t Library::Resync(const core::Context& ctx) {
  std::lock_guard lock(mu_);
  if (!closed_) resyncLocked(ctx, {});
  return unsync_.size();
}

void Library::resyncLocked(const core::Context& ctx,
                           const std::set<std::string>& tried) {
  if (sidecars_ == nullptr || unsync_.empty()) return;
  for (const std::string& key : unsync_.next(kResyncBatch, tried)) {
    auto r = writeKey(ctx, key);
    // A sidecar that can never be written (an invalid id, a link in the way)
    // is dropped as well, or it would be retried by every change for ever.
    if (r || core::Is(r.error(), core::ErrInvalidRequest)) {
      unsync_.forget(ctx, key);
    }
  }
}

core::Result<void> Library::pendItems(const core::Context& ctx,
                                      const std::vector<std::string>& ids) {
  std::vector<std::string> keys;
  for (const std::string& id : ids) keys.push_back(itemKey(id));
  std::lock_guard lock(mu_);
  if (closed_) return core::Fail(closedError());
  return unsync_.pend(ctx, keys);
}

void Library::unpendItems(const core::Context& ctx,
                          const std::vector<std::string>& ids) {
  std::vector<std::string> keys;
  for (const std::string& id : ids) keys.push_back(itemKey(id));
  std::lock_guard lock(mu_);
  if (!closed_) unsync_.unpend(ctx, keys);
}

size_t Library::resyncAll(const core::Context& ctx) {
  std::lock_guard lock(mu_);
  if (closed_) return unsync_.size();
  // Round after round while each leaves fewer keys behind.
  for (size_t before = unsync_.size() + 1;
       !unsync_.empty() && unsync_.size() < before;) {
    before = unsync_.size();
    resyncLocked(ctx, {});
  }
  return unsync_.size();
}

core::Result<void> Library::writeKey(const core::Context& ctx,
                                     const std::string& key) {
  if (key == kFoldersKey) return writeFolders(ctx);
  if (key == kTagsKey) return writeTags(ctx);
  if (key == kSmartKey) return writeSmart(ctx);
  if (keyBoard(key)) {
    auto id = keyBoard(key);
    if (auto valid = store::sqlitedb::ValidID(*id); !valid) {
      return core::Fail(
          core::Errorf("library: board sidecar: %w", valid.error()));
    }
    auto text = BoardFileText(QueryOn(*db_, ctx), *id);
    if (!text) {
      return core::Fail(core::Errorf("library: building %s: %w", key,
                                     text.error()));
    }
    return writeBoardKey(key, *text);
  }
  if (auto id = keyItem(key)) {
    if (auto valid = store::sqlitedb::ValidID(*id); !valid) {
      return core::Fail(
          core::Errorf("library: item sidecar: %w", valid.error()));
    }
    auto text = sidecars_->Item(ctx, *id);
    if (!text && !core::Is(text.error(), core::ErrNotFound)) {
      return core::Fail(core::Errorf("library: building %s: %w", key,
                                     text.error()));
    }
    if (!text || !*text) {
      auto held = db_->Query(ctx, "SELECT 1 FROM items WHERE id = ?", {*id});
      if (!held) return core::Fail(held.error());
      // No row holds the item: what its folder has is what an ingest cut
      // short or a removal left behind.
      if (held->rows.empty()) removeItemFiles(*this, *id);
      return {};
    }
    if (auto r = writeItemFile(*id, **text, true); !r) return r;
    sweepTemporaries(ItemDir(*id));
    return {};
  }
  return core::Fail(
      core::Errorf("library: sidecar %q: %w", key, core::ErrInvalidRequest));
}

core::Result<void> Library::writeBoardKey(
    const std::string& key, const std::optional<std::string>& text) {
  auto id = keyBoard(key);
  if (!id) {
    return core::Fail(core::Errorf("library: sidecar %q: %w", key,
                                   core::ErrInvalidRequest));
  }
  return PutBoardFile(dir_, *id, text);
}

core::Result<void> Library::writeFolders(const core::Context& ctx) {
  auto text = sidecars_->Folders(ctx);
  if (!text) {
    return core::Fail(
        core::Errorf("library: building %s: %w", kFoldersKey, text.error()));
  }
  return writeSidecarFile(dir_ + "/" + std::string(kFoldersKey), *text);
}

core::Result<void> Library::writeTags(const core::Context& ctx) {
  auto text = sidecars_->Tags(ctx);
  if (!text) {
    return core::Fail(
        core::Errorf("library: building %s: %w", kTagsKey, text.error()));
  }
  return writeSidecarFile(dir_ + "/" + std::string(kTagsKey), *text);
}

core::Result<void> Library::writeSmart(const core::Context& ctx) {
  auto text = smartFoldersText(*db_, ctx);
  if (!text) {
    return core::Fail(
        core::Errorf("library: building %s: %w", kSmartKey, text.error()));
  }
  return writeSidecarFile(dir_ + "/" + std::string(kSmartKey), *text);
}

core::Result<void> Library::writeSidecar(const core::Context& ctx,
                                         const std::string& id) {
  return writeSidecars(ctx, {id}, true).front();
}

std::vector<core::Result<void>> Library::writeSidecars(
    const core::Context& ctx, const std::vector<std::string>& ids,
    bool flush_each) {
  std::vector<core::Result<void>> results(ids.size());
  for (size_t start = 0; start < ids.size(); start += kBuildChunk) {
    size_t end = std::min(ids.size(), start + kBuildChunk);
    // Built one after another on this thread: they read the writer.
    std::vector<std::pair<size_t, std::string>> texts;
    for (size_t i = start; i < end; ++i) {
      if (auto valid = store::sqlitedb::ValidID(ids[i]); !valid) {
        results[i] = core::Fail(
            core::Errorf("library: item sidecar: %w", valid.error()));
        continue;
      }
      auto text = sidecars_->Item(ctx, ids[i]);
      if (!text && core::Is(text.error(), core::ErrNotFound)) {
        continue;  // the item is gone: its sidecar is skipped with success
      }
      if (!text) {
        results[i] = core::Fail(core::Errorf("library: building %s: %w",
                                             itemKey(ids[i]), text.error()));
      } else if (*text) {
        texts.emplace_back(i, std::move(**text));
      }
      // Without a text the item is gone: skipped with success.
    }
    core::ParallelFor(texts.size(), kSidecarWriters, [&](size_t k) {
      auto& [i, text] = texts[k];
      results[i] = core::Guard("library: writing a sidecar", [&] {
        return writeItemFile(ids[i], text, flush_each);
      });
    });
  }
  return results;
}

core::Result<void> Library::writeItemFile(const std::string& id,
                                          const std::string& text,
                                          bool flush) const {
  std::string folder = ItemDir(id);
  if (auto r = ownedPath(id, folder); !r) return core::Fail(r.error());
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    return core::Fail(atomicfile::PathError("mkdir", folder, errno));
  }
  auto path = ownedPath(id, folder + "/" + std::string(kItemSidecar));
  if (!path) return core::Fail(path.error());
  return writeSidecarFile(*path, text, flush);
}

}  // namespace lumbra::library
