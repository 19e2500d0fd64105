// The parts of an open Library that only the library package uses: its
// connections, its write funnel, its bus and clock, and the checks of the
// paths it writes. Each call forwards to the Library member of the same
// name, whose comment in library.h says what it does.
#ifndef LUMBRA_LIBRARY_LIBRARY_INTERNAL_H_
#define LUMBRA_LIBRARY_LIBRARY_INTERNAL_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/change.h"
#include "library/library.h"
#include "library/lock.h"
#include "library/model/meta.h"
#include "library/model/item.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library::internal {

// The one door to Library's private members.
struct LibraryAccess {
  // Opens the library folder whose lock `lock` holds, with its metadata read
  // under the lock (open.cc). A null lock opens a repair's new database: the
  // repair holds the lock itself, and no change cut short is finished and
  // no sidecar written before the repaired library is opened for use.
  static core::Result<std::shared_ptr<Library>> OpenLocked(
      const core::Context& ctx, const std::string& folder,
      ::lumbra::library::Meta meta, std::unique_ptr<FileLock> lock,
      const Options& options);
  static store::sqlitedb::Conn& Writer(const Library& lib) { return lib.db(); }
  static store::sqlitedb::Conn& Reader(const Library& lib,
                                       const core::Context& ctx) {
    return lib.rd(ctx);
  }
  static core::Result<void> Change(Library& lib, const core::Context& ctx,
                                   unsigned flags, const WriteFunc& write) {
    return lib.change(ctx, flags, write);
  }
  static core::Result<std::optional<core::Error>> ChangeFile(
      Library& lib, const core::Context& ctx, const std::string& key,
      const FileWriteFunc& write) {
    return lib.changeFile(ctx, key, write);
  }
  static core::Result<void> SyncFile(Library& lib, const core::Context& ctx,
                                     const std::string& key) {
    return lib.syncFile(ctx, key);
  }
  static core::Result<void> TagsMade(Library& lib, const core::Context& ctx) {
    return lib.tagsMade(ctx);
  }
  static core::Bus* EventBus(const Library& lib) { return lib.bus(); }
  static Listings& ListingCache(const Library& lib) {
    return lib.listingCache();
  }
  static MemoryIndexes& Indexes(const Library& lib) { return lib.indexes(); }
  static core::Time Now(const Library& lib) { return lib.now(); }
  static UnlockState& Unlocks(const Library& lib) { return lib.unlocks(); }
  static bool LivePair(const Library& lib) { return lib.livePair(); }
  static core::Result<std::string> OwnedPath(const Library& lib,
                                             std::string_view id,
                                             std::string_view path) {
    return lib.ownedPath(id, path);
  }
  static core::Result<bool> HasOutside(Library& lib, const core::Context& ctx) {
    return lib.hasOutside(ctx);
  }
  static bool Unreadable(const Library& lib, const Item& item) {
    return lib.unreadable(item);
  }
  static core::Result<void> PendItems(Library& lib, const core::Context& ctx,
                                      const std::vector<std::string>& ids) {
    return lib.pendItems(ctx, ids);
  }
  static void UnpendItems(Library& lib, const core::Context& ctx,
                          const std::vector<std::string>& ids) {
    lib.unpendItems(ctx, ids);
  }
};

// Opens the library folder `folder` for a repair, which holds its process
// lock and read its metadata: makes its folders and a new database, migrated
// (LibraryAccess::OpenLocked with no lock). Closing it leaves the lock alone.
inline core::Result<std::shared_ptr<Library>> OpenForRepair(
    const core::Context& ctx, const std::string& folder,
    ::lumbra::library::Meta meta, const Options& options) {
  return LibraryAccess::OpenLocked(ctx, folder, std::move(meta), nullptr,
                                   options);
}

// The writer connection (Library::db). Writes run inside Change's write
// function, or under the library's mutex for those that touch no sidecar.
inline store::sqlitedb::Conn& Writer(const Library& lib) {
  return LibraryAccess::Writer(lib);
}

// The connection for reads (Library::rd): the background one for a context
// marked by Background, else the interface's.
inline store::sqlitedb::Conn& Reader(const Library& lib,
                                     const core::Context& ctx) {
  return LibraryAccess::Reader(lib, ctx);
}

// The write funnel of every change of items, folders and tags
// (Library::change, with the flags of change.h).
inline core::Result<void> Change(Library& lib, const core::Context& ctx,
                                 unsigned flags, const WriteFunc& write) {
  return LibraryAccess::Change(lib, ctx, flags, write);
}

// The write funnel of a change whose sidecar is the one file of the key, a
// board's (Library::changeFile): the write's failure, or after its commit
// the sidecar's failure (nullopt when written). Publishes nothing.
inline core::Result<std::optional<core::Error>> ChangeFile(
    Library& lib, const core::Context& ctx, const std::string& key,
    const FileWriteFunc& write) {
  return LibraryAccess::ChangeFile(lib, ctx, key, write);
}

// Inside a change's write function (the mutex held): records the key's
// sidecar as pending in the change's transaction, writes it from the
// database and keeps it for retries when that fails (Library::syncFile).
inline core::Result<void> SyncFile(Library& lib, const core::Context& ctx,
                                   const std::string& key) {
  return LibraryAccess::SyncFile(lib, ctx, key);
}

// After tags were made elsewhere: rewrites tags.json and announces "tags"
// with Made set (Library::tagsMade).
inline core::Result<void> TagsMade(Library& lib, const core::Context& ctx) {
  return LibraryAccess::TagsMade(lib, ctx);
}

// The bus the library publishes on, or nullptr.
inline core::Bus* EventBus(const Library& lib) {
  return LibraryAccess::EventBus(lib);
}

// The cached listings of the open library (catalogue/listing_internal.h),
// made on first use and kept as long as the library.
inline Listings& ListingCache(const Library& lib) {
  return LibraryAccess::ListingCache(lib);
}

// The in-memory indexes of the open library (derived/vectors.h), made on
// first use and kept as long as the library.
inline MemoryIndexes& Indexes(const Library& lib) {
  return LibraryAccess::Indexes(lib);
}

// The folders unlocked while the library is open and the throttle of wrong
// folder passwords (Library::unlocks, unlocks_internal.h).
inline UnlockState& Unlocks(const Library& lib) {
  return LibraryAccess::Unlocks(lib);
}

// The library clock's time.
inline core::Time Now(const Library& lib) { return LibraryAccess::Now(lib); }

// Whether Live Photo halves are paired on ingest.
inline bool LivePair(const Library& lib) {
  return LibraryAccess::LivePair(lib);
}

// The cleaned path when it lies in the folder of the item `id` and no
// symbolic link lies on the way (Library::ownedPath); checked before
// anything is written or deleted there.
inline core::Result<std::string> OwnedPath(const Library& lib,
                                           std::string_view id,
                                           std::string_view path) {
  return LibraryAccess::OwnedPath(lib, id, path);
}

// Whether any item or version reads a file outside the library folder
// (Library::hasOutside).
inline core::Result<bool> HasOutside(Library& lib, const core::Context& ctx) {
  return LibraryAccess::HasOutside(lib, ctx);
}

// True when ReadPath gives the placeholder.
inline bool Unreadable(const Library& lib, const Item& item) {
  return LibraryAccess::Unreadable(lib, item);
}

// Records durably, before an ingest makes the folders of the new items
// `ids`, that their item.json is to be written (Library::pendItems): should
// the process die before the items' rows commit, the next open removes the
// folders; after, it writes their sidecars.
inline core::Result<void> PendItems(Library& lib, const core::Context& ctx,
                                    const std::vector<std::string>& ids) {
  return LibraryAccess::PendItems(lib, ctx, ids);
}

// Drops the record of PendItems for items whose rows were not written, once
// their folders are removed.
inline void UnpendItems(Library& lib, const core::Context& ctx,
                        const std::vector<std::string>& ids) {
  LibraryAccess::UnpendItems(lib, ctx, ids);
}

}  // namespace lumbra::library::internal

#endif  // LUMBRA_LIBRARY_LIBRARY_INTERNAL_H_
