// Library: one open library folder "<name>.lumbralib" with its metadata
// file, its process lock and its database (one writer connection and two
// read-only ones), and the write funnel through which every change of its
// items, folders and tags passes.
//
// Layout of a library folder:
//   kov-library.json                  the metadata (Meta)
//   kov.db, kov.db-wal, kov.db-shm    the database, write-ahead log mode
//   .lock                             the process lock, holding the owner's pid
//   items/<id>/                       an item's file, its item.json, versions/
//                                     and attachments/
//   thumbs/<xx>/<id>.<ext>            thumbnails, <xx> the id's last two bytes
//   backup/                           copies of the database
//   folders.json, tags.json, ...      the sidecars of the organisation
//   boards/<id>.json                  the sidecar of each board
#ifndef LUMBRA_LIBRARY_LIBRARY_H_
#define LUMBRA_LIBRARY_LIBRARY_H_

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/change.h"
#include "library/model/item.h"
#include "library/model/links.h"
#include "library/lock.h"
#include "library/model/meta.h"
#include "library/model/trust_level.h"
#include "library/unsync.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

class Library;
struct Listings;
struct MemoryIndexes;
class UnlockState;

namespace internal {
struct LibraryAccess;
// The unlock state of a new open library, its throttle on the library clock.
std::shared_ptr<UnlockState> NewUnlockState(const Library& lib);
}  // namespace internal

// An open library, shared by whoever uses it.
using LibraryPtr = std::shared_ptr<Library>;

// The time source of a library.
using Clock = std::function<core::Time()>;

// How a library is opened (Open, Create).
struct Options {
  // The running program's version, stored as the metadata's appVersion when
  // it differs; empty leaves the metadata alone.
  std::string app_version;
  // Where the library's events are published; none: nowhere.
  core::Bus* bus = nullptr;
  // The library clock; empty: the system clock.
  Clock now;
  // Whether Live Photo halves are paired on ingest; empty: never.
  std::function<bool()> live_pair;
  // The trust lookup for the new library (trustInSettings with the settings);
  // empty: the library keeps TrustGranted.
  std::function<Trust(Library&)> trust_of;
  // Makes the sidecar writers of the new library; empty: the real writers
  // (NewSidecars).
  std::function<std::unique_ptr<Sidecars>(Library&)> sidecars;
  // Runs once the library is open, before its version is stored; a failure
  // fails the open. The manager passes the upkeep of the layers above (own
  // thumbnails of custom covers pended again); empty: nothing.
  std::function<core::Result<void>(Library&, const core::Context&)> opened;
};

// The placeholder path inside a library folder, returned wherever an id or a
// stored path cannot be turned into a safe path. It is never created.
inline constexpr std::string_view kPlaceholder = "items/.invalid/missing";

// Makes a new library folder `dir` (its name must end in ".lumbralib"; it
// may exist when empty, or when it holds only the temporary files of a
// Create that was killed, which are removed) named `name`, and opens it. Errors: "library: %s: a
// library's folder ends in %s: %w" (core::ErrInvalidRequest); "library:
// empty name: %w" (core::ErrInvalidRequest); "library: %s: %w"
// (core::ErrAlreadyExists) for a folder that is not empty; Open's.
core::Result<std::shared_ptr<Library>> Create(const core::Context& ctx,
                                              std::string_view dir,
                                              std::string_view name,
                                              const Options& options);

// Opens the library folder `dir`: reads its metadata (ReadMeta), takes the
// process lock (LockedError when another process holds it), checks the
// folder for symbolic links (checkLinks), makes items/, thumbs/ and backup/,
// repairs an id that is no path element, opens and migrates the database
// (failures "library: %w"), opens the read connections, stores the version
// and the trust level, removes the temporary files killed writes left in the
// folder and in backup/, finishes or undoes the changes of item files a kill
// cut short (the records under intents/), and writes every sidecar still to
// be written: those
// whose writes failed before and those a kill cut short (removing the
// folders of items whose rows never committed). A failed open leaves nothing
// open and the lock released.
core::Result<std::shared_ptr<Library>> Open(const core::Context& ctx,
                                            std::string_view dir,
                                            const Options& options);

class Library {
 public:
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  // Closes the library when Close was not called.
  ~Library();

  // Closes the three connections (failures joined) and releases the process
  // lock. The library must not be used afterwards; its changes then fail
  // with core::ErrLibraryClosed. A second call does nothing.
  core::Result<void> Close();

  // ---- Folder and metadata ----

  // The absolute path of the library folder.
  const std::string& Dir() const { return dir_; }
  // A copy of the metadata.
  ::lumbra::library::Meta Meta() const;
  // The library's id.
  std::string ID() const;
  // The library's name.
  std::string Name() const;
  // Cleans the name (at most 255 characters; "library: empty name: %w" when
  // nothing is left), writes it to the metadata file and only then keeps it.
  // The folder is not renamed. After Close: "library: %w"
  // (core::ErrLibraryClosed), nothing written.
  core::Result<void> SetName(std::string_view name);
  // Stores "managed" or "linked" as the default storage of new items, the
  // same way; any other value: "library: storage %q: %w"
  // (core::ErrInvalidRequest).
  core::Result<void> SetDefaultStorage(std::string_view storage);
  // The symbolic links of the folder moved aside when it was opened.
  const std::vector<MovedLink>& MovedLinks() const { return moved_; }

  // ---- Paths (never fail, never empty; read only the folder and trust) ----

  // <lib>/items/<id>; <lib>/items/.invalid for an id that is no path element.
  std::string ItemDir(std::string_view id) const;
  // The item's file: a linked item's absolute path while the library is
  // trusted, a managed item's local path inside its folder, else the
  // placeholder.
  std::string FilePath(const Item& item) const;
  // <lib>/thumbs/<xx>/<id>, <xx> the id's last two bytes in lower case ("00"
  // for a shorter id); the thumbs placeholder for an invalid id.
  std::string ThumbBase(std::string_view id) const;
  // ThumbBase, "." and the extension of a ready thumbnail; "" otherwise.
  std::string ThumbFile(const Item& item) const;

  // ---- Trust ----

  // The trust level (read atomically, without the mutex).
  ::lumbra::library::Trust Trust() const { return trust_.load(); }
  // Stores a trust level; publishes nothing.
  void SetTrust(::lumbra::library::Trust trust) { trust_.store(trust); }

  // ---- Reads ----

  // The path unchanged when it lies outside the library folder; inside it,
  // the cleaned path when every element exists, none is a symbolic link and
  // the last is a regular file, else "". The empty path gives "".
  std::string Readable(std::string_view path) const;
  // Readable(FilePath(item)), or the placeholder when that is "".
  std::string ReadPath(const Item& item) const;
  // A version's file: for a version that passes checkVersion, a linked
  // version's absolute path while the library is trusted, or the item
  // folder joined with its relative path; else the placeholder.
  std::string VersionPath(const Item& item, const Version& version) const;
  // Readable(VersionPath(item, version)), or the placeholder when that is "".
  std::string ReadVersionPath(const Item& item, const Version& version) const;

  // ---- Sidecars ----

  // Retries up to 200 remembered sidecars under the mutex and returns how
  // many are still not written.
  size_t Resync(const core::Context& ctx);

 private:
  friend struct internal::LibraryAccess;
  friend core::Result<std::shared_ptr<Library>> Open(const core::Context&,
                                                     std::string_view,
                                                     const Options&);

  // What the locked part of a change hands to change.
  struct Committed {
    std::vector<std::string> ids;     // sorted, each once
    std::vector<core::Error> errors;  // sidecar failures: folders, tags, items
    std::string library;              // the library id
  };

  // ---- For the library package itself (library_internal.h) ----

  // The library clock's time.
  core::Time now() const { return now_(); }
  // Whether Live Photo halves are paired on ingest.
  bool livePair() const { return live_pair_ && live_pair_(); }

  // The cleaned path when it lies in the folder of the item `id` (its first
  // element below items/ is the id) and no symbolic link lies on the way; else
  // "library: not a file of the item's folder: %w" (core::ErrInvalidRequest)
  // or noLinks' error. Checked before anything is written or deleted there.
  core::Result<std::string> ownedPath(std::string_view id,
                                      std::string_view path) const;

  // Whether any item is linked or has its motion file at an absolute path,
  // or any version is linked (Trash included). Failure: "outside: %w".
  core::Result<bool> hasOutside(const core::Context& ctx);

  // The connection for reads: the background one for a context marked by
  // Background, else the interface's.
  store::sqlitedb::Conn& rd(const core::Context& ctx) const;

  // True when ReadPath gives the placeholder.
  bool unreadable(const Item& item) const;

  // Records the sidecars of new items before their folders are made, and
  // drops the record of those never written (library_internal.h PendItems).
  // Take the mutex.
  core::Result<void> pendItems(const core::Context& ctx,
                               const std::vector<std::string>& ids);
  void unpendItems(const core::Context& ctx,
                   const std::vector<std::string>& ids);

  // The write funnel of every change of items, folders and tags. Under the
  // library's mutex: runs write (its failure is returned: nothing rewritten,
  // nothing published); rewrites folders.json (changeFolders), tags.json
  // (changeTags), smart-folders.json (changeSmartFile) and the item.json of
  // every returned id (sorted, once each, up to 16 at a time); remembers in
  // the database the sidecars that failed and retries up to 200 remembered
  // ones. After the mutex is released it publishes ContentChanged: "folders",
  // then "tags" (Made with changeTagsMade), then "smart", then "items" or
  // "suggestions" (changeSuggestions) with the ids when there are any. Failed
  // sidecars give "library: sidecars: %w" with every failure; the database
  // change and the events stand. Once write has committed, the sidecars are
  // written and recorded even when ctx is cancelled.
  core::Result<void> change(const core::Context& ctx, unsigned flags,
                            const WriteFunc& write);
  // The write funnel of a change whose sidecar is the one file of the key (a
  // board's). Under the mutex: runs write with the key recorded as an intent
  // in its transaction (its failure is returned: nothing written), then
  // writes the text write returned as the key's file (nullopt removes it),
  // remembers the key when that fails and retries up to 200 remembered
  // sidecars. Returns the sidecar's failure, nullopt when the file was
  // written; the database change stands either way. Publishes nothing.
  core::Result<std::optional<core::Error>> changeFile(
      const core::Context& ctx, const std::string& key,
      const FileWriteFunc& write);
  // Brings the key's sidecar in line with the database for a change that is
  // running under the mutex: the key is recorded as an intent first (inside
  // the change's transaction when one is open), then the file is written
  // through writeKey and the key kept for retries when that fails. mu_ held.
  core::Result<void> syncFile(const core::Context& ctx, const std::string& key);
  // change with changeTags and changeTagsMade and no database work: after
  // tags were made elsewhere, rewrites tags.json and announces "tags".
  core::Result<void> tagsMade(const core::Context& ctx);

  // The writer connection. Writes run inside change's write function, or
  // under the mutex for those that touch no sidecar.
  store::sqlitedb::Conn& db() const { return *db_; }
  // The bus, or nullptr.
  core::Bus* bus() const { return bus_; }
  // The cached listings of this open library (listing_internal.h), made on
  // first use and kept as long as the library.
  Listings& listingCache() const;
  // The in-memory vector index and feature-print cache of this open library
  // (derived/vectors.h), made on first use and kept as long as the library.
  MemoryIndexes& indexes() const;
  // The folders unlocked while the library is open and the throttle of
  // wrong folder passwords (unlocks_internal.h); never written anywhere.
  UnlockState& unlocks() const;
  // Closes back, reader and db in that order, each attempted, the failures
  // joined; the process lock is left alone.
  core::Result<void> closeDB();

  Library() = default;

  // The part of change under the mutex, which it takes.
  core::Result<Committed> commit(const core::Context& ctx, unsigned flags,
                                 const WriteFunc& write);
  // Retries up to 200 remembered sidecars, skipping those of `tried`; mu_
  // held.
  void resyncLocked(const core::Context& ctx,
                    const std::set<std::string>& tried);
  // Retries every remembered sidecar, round after round while each leaves
  // fewer behind, and returns how many are still not written. An item key
  // whose item has no row removes what its folder holds: the leftover of an
  // ingest or a removal cut short.
  // Takes the mutex.
  size_t resyncAll(const core::Context& ctx);
  // Writes (or removes) the board sidecar of the key with the text; mu_ held.
  core::Result<void> writeBoardKey(const std::string& key,
                                   const std::optional<std::string>& text);
  // Writes one sidecar by its key (unsync.h); mu_ held.
  core::Result<void> writeKey(const core::Context& ctx, const std::string& key);
  // Writes folders.json / tags.json from the sidecar writers; mu_ held.
  core::Result<void> writeFolders(const core::Context& ctx);
  core::Result<void> writeTags(const core::Context& ctx);
  // Writes smart-folders.json from the writer connection; mu_ held.
  core::Result<void> writeSmart(const core::Context& ctx);
  // Builds and writes one item's item.json; mu_ held.
  core::Result<void> writeSidecar(const core::Context& ctx,
                                  const std::string& id);
  // writeSidecar for each id, the texts built in turn on this thread and
  // written by up to 16 threads; one result per id, in order. Without
  // flush_each the files are not flushed one by one (the caller flushes the
  // volume). mu_ held.
  std::vector<core::Result<void>> writeSidecars(
      const core::Context& ctx, const std::vector<std::string>& ids,
      bool flush_each);
  // Writes the text as items/<id>/item.json, making the item folder; flushed
  // unless `flush` is false.
  core::Result<void> writeItemFile(const std::string& id,
                                   const std::string& text, bool flush) const;
  // The placeholder path of this library.
  std::string placeholder() const;

  std::string dir_;
  std::unique_ptr<store::sqlitedb::Conn> db_;
  std::unique_ptr<store::sqlitedb::Conn> reader_;  // 32 MiB page cache
  std::unique_ptr<store::sqlitedb::Conn> back_;    // 8 MiB page cache
  std::unique_ptr<FileLock> lock_;
  core::Bus* bus_ = nullptr;
  Clock now_;
  std::function<bool()> live_pair_;
  std::vector<MovedLink> moved_;
  std::atomic<::lumbra::library::Trust> trust_{TrustGranted};
  std::unique_ptr<Sidecars> sidecars_;
  mutable std::once_flag listings_once_;
  mutable std::shared_ptr<Listings> listings_;
  mutable std::once_flag indexes_once_;
  mutable std::shared_ptr<MemoryIndexes> indexes_;
  std::shared_ptr<UnlockState> unlocks_ = internal::NewUnlockState(*this);

  // Guards meta_, unsync_ and closed_, and serialises every write.
  mutable std::mutex mu_;
  ::lumbra::library::Meta meta_;
  UnsyncSet unsync_;
  bool closed_ = false;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_LIBRARY_H_
