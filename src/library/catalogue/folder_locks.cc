#include "library/catalogue/folder_locks.h"

#include "core/format.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "folderlock/password.h"
#include "library/catalogue/folder_locks_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/events.h"
#include "library/model/item_reads_internal.h"
#include "library/model/item_row_internal.h"
#include "library/unlocks_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

const core::Error ErrNoFolderPassword =
    core::Error::Sentinel("library: the folder has no password");
const core::Error ErrWrongFolderPassword =
    core::Error::Sentinel("library: wrong folder password");
const core::Error ErrTooManyTries =
    core::Error::Sentinel("library: too many wrong passwords, wait");

namespace {

using Ids = std::vector<std::string>;

constexpr std::string_view kLockColumns =
    "folder_id, hash, hint, agent, created_at, updated_at";

FolderLock scanLock(const sqlitedb::Row& row) {
  FolderLock l;
  l.FolderID = row.Text(0);
  l.Hash = row.Text(1);
  l.Hint = row.Text(2);
  l.Agent = row.Int(3) != 0;
  l.CreatedAt = rowTime(row, 4);
  l.UpdatedAt = rowTime(row, 5);
  return l;
}

std::string lockLabel(std::string_view id) {
  return "folder lock " + std::string(id);
}

// Announces "locks" with the folder ids once no lock is held.
void announceLocks(const Library& lib, Ids ids) {
  ContentChanged ev;
  ev.Library = lib.ID();
  ev.What = "locks";
  ev.IDs = std::move(ids);
  core::Publish(internal::EventBus(lib), ev);
}

// After a new or removed password: the folder is locked, its wrong tries
// forgotten, and "locks" announced.
void startOver(Library& lib, const std::string& id) {
  UnlockState& state = internal::Unlocks(lib);
  state.set(id, false);
  state.throttle().Clear(id);
  announceLocks(lib, {id});
}

// Writes the record with the hash and hint through the write funnel: a new
// record has the flag off and is created now; an existing one keeps its
// creation time, and its flag unless `keep_agent` is false.
core::Result<void> writeLock(Library& lib, const core::Context& ctx,
                             const std::string& id, const std::string& hash,
                             const std::string& hint, bool check_folder,
                             bool keep_agent) {
  return internal::Change(lib, ctx, changeFolders, [&]() -> core::Result<Ids> {
    sqlitedb::Conn& db = internal::Writer(lib);
    if (check_folder) {
      auto found = db.Query(ctx, "SELECT 1 FROM folders WHERE id = ?",
                            {sqlitedb::Value(id)});
      if (!found) {
        return core::Fail(sqlitedb::Wrap("folder " + id, found.error()));
      }
      if (found->rows.empty()) {
        return core::Fail(core::Errorf("folder %s: %w", id, core::ErrNotFound));
      }
    }
    core::Time now = core::ToMilli(internal::Now(lib));
    FolderLock lock{id, hash, hint, false, now, now};
    if (keep_agent) {
      auto old = folderLock(db, ctx, id);
      if (!old) return core::Fail(old.error());
      if (*old) {
        lock.Agent = (*old)->Agent;
        lock.CreatedAt = (*old)->CreatedAt;
      }
    }
    auto st = insertLockSQL(lock);
    auto done = db.Exec(ctx, st.sql, st.args);
    if (!done) return core::Fail(sqlitedb::Wrap(lockLabel(id), done.error()));
    return Ids();
  });
}

// Runs an update or delete of the folder's record through the write funnel;
// no row changed is "folder %s: %w" (ErrNoFolderPassword).
core::Result<void> changeLock(Library& lib, const core::Context& ctx,
                              const std::string& id, const std::string& sql,
                              const sqlitedb::Args& args) {
  return internal::Change(lib, ctx, changeFolders, [&]() -> core::Result<Ids> {
    auto done = internal::Writer(lib).Exec(ctx, sql, args);
    if (!done) return core::Fail(sqlitedb::Wrap(lockLabel(id), done.error()));
    if (done->changes == 0) {
      return core::Fail(core::Errorf("folder %s: %w", id, ErrNoFolderPassword));
    }
    return Ids();
  });
}

}  // namespace

core::Error UnlockError::ToError() const {
  return core::Error(Err.Message()).WithDetails(*this).WithCause(Err);
}

core::Result<std::vector<FolderLock>> folderLocks(sqlitedb::Conn& conn,
                                                  const core::Context& ctx) {
  std::vector<FolderLock> out;
  auto r = eachRow(
      conn, ctx, "folder locks",
      "SELECT " + std::string(kLockColumns) +
          " FROM folder_locks ORDER BY folder_id",
      {}, [&](const sqlitedb::Row& row) { out.push_back(scanLock(row)); });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<std::optional<FolderLock>> folderLock(sqlitedb::Conn& conn,
                                                   const core::Context& ctx,
                                                   std::string_view id) {
  std::optional<FolderLock> out;
  auto r = eachRow(conn, ctx, "folder lock",
                   "SELECT " + std::string(kLockColumns) +
                       " FROM folder_locks WHERE folder_id = ?",
                   {sqlitedb::Value(id)},
                   [&](const sqlitedb::Row& row) { out = scanLock(row); });
  if (!r) return core::Fail(r.error());
  return out;
}

sqlitedb::Statement insertLockSQL(const FolderLock& lock) {
  return {
      "INSERT INTO folder_locks (folder_id, hash, hint, agent, "
      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (folder_id) DO UPDATE SET hash = excluded.hash, "
      "hint = excluded.hint, agent = excluded.agent, "
      "updated_at = excluded.updated_at",
      {sqlitedb::Value(lock.FolderID), sqlitedb::Value(lock.Hash),
       sqlitedb::Value(lock.Hint), int64_t(lock.Agent ? 1 : 0),
       sqlitedb::MS(lock.CreatedAt), sqlitedb::MS(lock.UpdatedAt)}};
}

core::Result<void> SetFolderPassword(Library& lib, const core::Context& ctx,
                                     std::string_view id,
                                     std::string_view password,
                                     std::string_view hint) {
  std::string key(id);
  std::string clean_hint(core::TrimSpace(hint));
  if (auto check = folderlock::CheckNew(password, clean_hint); !check) {
    // The check's text names the rule broken, never the password.
    return core::Fail(core::Errorf("folder %s: %v: %w", key, check.error(),
                                   core::ErrInvalidRequest));
  }
  auto hash = folderlock::Hash(password);
  if (!hash) return core::Fail(core::Wrap(hash.error(), lockLabel(key)));
  auto r = writeLock(lib, ctx, key, *hash, clean_hint, true, true);
  if (!r) return r;
  startOver(lib, key);
  return {};
}

core::Result<void> RemoveFolderPassword(Library& lib, const core::Context& ctx,
                                        std::string_view id) {
  std::string key(id);
  auto r =
      changeLock(lib, ctx, key, "DELETE FROM folder_locks WHERE folder_id = ?",
                 {sqlitedb::Value(key)});
  if (!r) return r;
  startOver(lib, key);
  return {};
}

core::Result<void> SetFolderLockAgent(Library& lib, const core::Context& ctx,
                                      std::string_view id, bool allowed) {
  std::string key(id);
  auto r = changeLock(
      lib, ctx, key,
      "UPDATE folder_locks SET agent = ?, updated_at = ? WHERE folder_id = ?",
      {int64_t(allowed ? 1 : 0), sqlitedb::MS(internal::Now(lib)),
       sqlitedb::Value(key)});
  if (!r) return r;
  announceLocks(lib, {key});
  return {};
}

core::Result<void> ImportFolderPassword(Library& lib, const core::Context& ctx,
                                        std::string_view id,
                                        std::string_view password,
                                        std::string_view hint) {
  if (password.empty()) return {};
  std::string key(id);
  std::string clean_hint(
      core::RunePrefix(core::TrimSpace(hint), folderlock::kMaxHint));
  auto hash = folderlock::Hash(password);
  if (!hash) return core::Fail(core::Wrap(hash.error(), lockLabel(key)));
  auto r = writeLock(lib, ctx, key, *hash, clean_hint, false, false);
  if (!r) return r;
  announceLocks(lib, {key});
  return {};
}

core::Result<void> CheckFolderPassword(Library& lib, const core::Context& ctx,
                                       std::string_view id,
                                       std::string_view password) {
  std::string key(id);
  UnlockState& state = internal::Unlocks(lib);
  folderlock::Throttle& throttle = state.throttle();
  // The wait test, the verification and the count run as one step per
  // folder: parallel guesses queue here and meet the wait the earlier ones
  // set.
  UnlockState::CheckGuard guard(state, key);
  if (auto wait = throttle.Wait(key); wait > folderlock::Duration::zero()) {
    return core::Fail(
        UnlockError{ErrTooManyTries, wait, throttle.Fails(key)}.ToError());
  }
  auto lock = folderLock(internal::Reader(lib, ctx), ctx, key);
  if (!lock) return core::Fail(lock.error());
  if (!*lock) {
    return core::Fail(core::Errorf("folder %s: %w", key, ErrNoFolderPassword));
  }
  // A malformed stored hash counts as a wrong password.
  auto match = folderlock::Verify((*lock)->Hash, password);
  if (match && *match) {
    throttle.Clear(key);
    return {};
  }
  auto wait = throttle.Fail(key);
  return core::Fail(
      UnlockError{ErrWrongFolderPassword, wait, throttle.Fails(key)}.ToError());
}

core::Result<void> UnlockFolder(Library& lib, const core::Context& ctx,
                                std::string_view id,
                                std::string_view password) {
  auto r = CheckFolderPassword(lib, ctx, id, password);
  if (!r) return r;
  OpenFolderLock(lib, id);
  return {};
}

void OpenFolderLock(Library& lib, std::string_view id) {
  UnlockState& state = internal::Unlocks(lib);
  state.throttle().Clear(id);
  if (state.set(id, true)) announceLocks(lib, {std::string(id)});
}

void LockFolder(Library& lib, std::string_view id) {
  if (internal::Unlocks(lib).set(id, false)) {
    announceLocks(lib, {std::string(id)});
  }
}

std::vector<std::string> LockFolders(Library& lib) {
  Ids closed = internal::Unlocks(lib).closeAll();
  if (!closed.empty()) announceLocks(lib, closed);
  return closed;
}

std::vector<std::string> UnlockedFolders(const Library& lib) {
  return internal::Unlocks(lib).list();
}

std::pair<folderlock::Duration, int> UnlockWait(const Library& lib,
                                                std::string_view id) {
  folderlock::Throttle& throttle = internal::Unlocks(lib).throttle();
  return {throttle.Wait(id), throttle.Fails(id)};
}

core::Result<std::optional<LockInfo>> FolderLockInfo(const Library& lib,
                                                     const core::Context& ctx,
                                                     std::string_view id) {
  auto lock = folderLock(internal::Reader(lib, ctx), ctx, id);
  if (!lock) return core::Fail(lock.error());
  if (!*lock) return std::optional<LockInfo>();
  return std::optional<LockInfo>(LockInfo{(*lock)->FolderID, (*lock)->Hint,
                                          (*lock)->Agent,
                                          internal::Unlocks(lib).isOpen(id)});
}

}  // namespace lumbra::library
