// Folder passwords: a folder with a password is locked, with its subfolders
// and every item in any of them, until the user unlocks it; unlocking lasts
// while the library stays open. The library keeps only a salted hash of the
// password (folderlock), a hint and whether AI agents may read the folder
// while it is unlocked, in the folder_locks table and the "locks" of
// folders.json. A password is never logged, never put into an error text
// and never written anywhere.
//
// Every change of a record runs through the write funnel with the folders
// flag (folders.json rewritten, "folders" announced) and then announces
// "locks" with the folder id; unlocking and locking announce "locks" when
// they change something. Events are published with no lock held.
#ifndef LUMBRA_LIBRARY_CATALOGUE_FOLDER_LOCKS_H_
#define LUMBRA_LIBRARY_CATALOGUE_FOLDER_LOCKS_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "folderlock/throttle.h"

namespace lumbra::library {

class Library;

// "library: the folder has no password"
extern const core::Error ErrNoFolderPassword;
// "library: wrong folder password"
extern const core::Error ErrWrongFolderPassword;
// "library: too many wrong passwords, wait"
extern const core::Error ErrTooManyTries;

// One password record: a folder_locks row and an entry of folders.json's
// "locks".
struct FolderLock {
  std::string FolderID;
  std::string Hash;        // the stored hash, "scrypt$15$8$1$<salt>$<key>"
  std::string Hint;        // at most 200 characters
  bool Agent = false;      // agents may read the folder while it is unlocked
  core::Time CreatedAt{};  // when the folder first got a password
  core::Time UpdatedAt{};  // the last change of hash, hint or flag

  bool operator==(const FolderLock&) const = default;
};

// What the dialogs show of a folder's password (never its hash).
struct LockInfo {
  std::string FolderID;
  std::string Hint;
  bool Agent = false;
  bool Unlocked = false;  // unlocked now

  bool operator==(const LockInfo&) const = default;
};

// The details of a refused password check: its cause (ErrWrongFolderPassword
// or ErrTooManyTries), how long the next try must wait (zero when it need
// not) and the wrong tries so far.
struct UnlockError {
  core::Error Err = ErrWrongFolderPassword;
  folderlock::Duration Wait{};
  int Fails = 0;

  // The error: the cause's text, these details, unwrapping to the cause.
  core::Error ToError() const;
};

// Sets or changes the folder's password and hint (trimmed) and leaves the
// folder locked, its wrong tries forgotten; the agents flag and creation
// time of an existing record stay. The old password is not asked for here.
// Errors: "folder %s: <CheckNew's error>: invalid request" (matching
// core::ErrInvalidRequest) before anything is hashed; "folder %s: %w"
// (core::ErrNotFound) for an unknown folder, nothing written; write
// failures labelled "folder lock <id>".
core::Result<void> SetFolderPassword(Library& lib, const core::Context& ctx,
                                     std::string_view id,
                                     std::string_view password,
                                     std::string_view hint);

// Removes the folder's password; the folder is no longer marked unlocked and
// its wrong tries are forgotten. "folder %s: %w" (ErrNoFolderPassword) when
// it has none.
core::Result<void> RemoveFolderPassword(Library& lib, const core::Context& ctx,
                                        std::string_view id);

// Whether agents may read the folder's items while it is unlocked. The
// unlock set and the throttle stay as they are. ErrNoFolderPassword as
// above.
core::Result<void> SetFolderLockAgent(Library& lib, const core::Context& ctx,
                                      std::string_view id, bool allowed);

// For folders imported with a password from another application: an empty
// password does nothing; otherwise the hash is written unchecked with the
// hint trimmed to 200 characters and the agents flag off (an existing
// record keeps its creation time). The schema refuses an unknown folder.
core::Result<void> ImportFolderPassword(Library& lib, const core::Context& ctx,
                                        std::string_view id,
                                        std::string_view password,
                                        std::string_view hint);

// Checks a password for the folder. Checks of one folder run one at a time
// (those of other folders do not wait), so guesses sent together are
// throttled like guesses sent in turn. While the throttle's wait runs: an
// UnlockError with ErrTooManyTries, the password not looked at and no try
// counted. No record: "folder %s: %w" (ErrNoFolderPassword); a read failure
// as it is. A wrong password, or a stored hash that is malformed: an
// UnlockError with ErrWrongFolderPassword, the wait the try set and the new
// count. A right one forgets the wrong tries.
core::Result<void> CheckFolderPassword(Library& lib, const core::Context& ctx,
                                       std::string_view id,
                                       std::string_view password);

// CheckFolderPassword, then OpenFolderLock.
core::Result<void> UnlockFolder(Library& lib, const core::Context& ctx,
                                std::string_view id, std::string_view password);

// Unlocks the folder without a password, after the application's own
// dialog has confirmed the user another way; forgets its wrong tries and
// announces "locks" when it was locked. Only the application's own dialogs
// may call it: no request of the local API, MCP or a plugin may reach it.
void OpenFolderLock(Library& lib, std::string_view id);

// Locks the folder again; announces "locks" when it was unlocked.
void LockFolder(Library& lib, std::string_view id);

// Locks every unlocked folder and returns them, sorted; one "locks" event
// with all of them when there was any.
std::vector<std::string> LockFolders(Library& lib);

// The folders unlocked now, sorted.
std::vector<std::string> UnlockedFolders(const Library& lib);

// How long the folder's next try must wait, and its wrong tries so far.
std::pair<folderlock::Duration, int> UnlockWait(const Library& lib,
                                                std::string_view id);

// What the dialogs show of the folder's password; none when it has none.
core::Result<std::optional<LockInfo>> FolderLockInfo(const Library& lib,
                                                     const core::Context& ctx,
                                                     std::string_view id);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_FOLDER_LOCKS_H_
