// The section "library" of the settings document: the current and recent
// libraries, windows, collecting, the trash, Finder mirrors, trust decisions
// and backups. The changers run inside an update function of the store.
#ifndef LUMBRA_SETTINGS_LIBRARY_H_
#define LUMBRA_SETTINGS_LIBRARY_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/timeutil.h"

namespace lumbra::settings {

// A recently opened library; all fields always written.
struct RecentLibrary {
  std::string ID;         // "id": may be empty
  std::string Name;       // "name"
  std::string Path;       // "path": the library's folder
  core::Time OpenedAt{};  // "openedAt"

  bool operator==(const RecentLibrary&) const = default;
};

// A decision about a library reading files outside its folder; all fields
// always written.
struct LibraryTrust {
  std::string ID;       // "id"
  std::string Path;     // "path": the folder when the decision was made
  bool Trusted = false; // "trusted"
  core::Time At{};      // "at"

  bool operator==(const LibraryTrust&) const = default;
};

// The Finder mirror of a library.
struct LibraryMirror {
  std::string Library;       // "library", always written: the library's id
  std::string Path;          // "path", always written: the mirror folder
  bool KeepDropped = false;  // "keepDropped", omitted when empty

  bool operator==(const LibraryMirror&) const = default;
};

// Backup settings of one library and the results of its last backup.
struct LibraryBackup {
  std::string Library;     // "library", always written: the library's id
  bool On = false;         // "on", omitted when empty: automatic backups
  std::string Every;       // "every", omitted when empty: "day" or "week"
  int64_t Keep = 0;        // "keep", omitted when empty: 3, 5 or 10
  std::string Folder;      // "folder", omitted when empty: destination; empty is the default
  bool Thumbs = false;     // "thumbs", omitted when empty
  bool Linked = false;     // "linked", omitted when empty
  core::Time LastOK{};     // "lastOk", omitted when zero
  int64_t LastSize = 0;    // "lastSize", omitted when empty
  core::Time LastTry{};    // "lastTry", omitted when zero
  int64_t Failures = 0;    // "failures", omitted when empty
  std::string ErrCode;     // "errCode", omitted when empty
  std::string ErrPath;     // "errPath", omitted when empty
  std::string ErrText;     // "errText", omitted when empty
  int64_t ErrNeed = 0;     // "errNeed", omitted when empty
  int64_t ErrFree = 0;     // "errFree", omitted when empty
  bool Told = false;       // "told", omitted when empty

  // Seven days when Every is exactly "week", else one day.
  std::chrono::hours Interval() const;
  // Keep when it is 3, 5 or 10, else 5.
  int64_t Kept() const;

  bool operator==(const LibraryBackup&) const = default;
};

// Every field is omitted from the stored text when empty.
struct Library {
  std::string Current;                  // "current": folder of the main window's library
  std::vector<RecentLibrary> Recent;    // "recent": newest first, at most 10
  std::vector<std::string> Windows;     // "windows": libraries open in windows of their own
  std::string Import;                   // "import": "link" or empty (copy)
  int64_t TrashDays = 0;                // "trashDays": 7, 30, 90 or -1; 0 = 30
  std::vector<LibraryMirror> Mirrors;   // "mirrors"
  std::vector<LibraryTrust> Trust;      // "trust": newest first, at most 200
  bool TrustInit = false;               // "trustInit"
  std::vector<LibraryBackup> Backups;   // "backups": one per library

  // (trusted, known): the first trust record with that id and path;
  // (false, false) when there is none.
  std::pair<bool, bool> TrustOf(std::string_view library_id,
                                std::string_view path) const;
  // The first mirror record of that library.
  std::optional<LibraryMirror> MirrorOf(std::string_view library_id) const;
  // The first backup record of that library; else a new record with that id,
  // every "day", keep 5 and every other field zero.
  LibraryBackup BackupOf(std::string_view library_id) const;
  // Days deleted items stay in the trash: 30 when unset, 0 (until emptied by
  // hand) when negative, else TrashDays.
  int64_t TrashKeep() const;

  // Puts the library first among the recent ones, dropping entries with the
  // same path (and with the same id when the id is not empty); keeps 10.
  void Touch(std::string_view id, std::string_view name, std::string_view path,
             core::Time opened_at);
  // Drops the recent entries with that path; empties Current when it is it.
  void Forget(std::string_view path);
  // Puts the decision first, replacing one for the same id and path; keeps
  // the newest 200.
  void SetTrust(std::string_view id, std::string_view path, bool trusted,
                core::Time at);
  // Gives the trust records of that id and the old path the new path.
  void MoveTrust(std::string_view id, std::string_view old_path,
                 std::string_view new_path);
  // Replaces the library's mirror record by `mirror`, appended at the end;
  // a mirror that names no library only removes the record.
  void SetMirror(std::string_view library_id, const LibraryMirror& mirror);
  // Replaces the record of backup's library, appended at the end; a backup
  // without a library id only removes records without one.
  void SetBackup(const LibraryBackup& backup);
  // Changes the library's backup record (made by BackupOf when missing) and
  // stores it under that id whatever the change did to the id.
  void UpdateBackup(std::string_view library_id,
                    const std::function<void(LibraryBackup&)>& change);

  bool operator==(const Library&) const = default;
};

inline constexpr size_t kMaxRecent = 10;
inline constexpr size_t kMaxTrust = 200;

namespace internal {
// Drops backups without a library and checks their words and numbers, checks
// trashDays and import, trims current and drops recent entries without a path.
void NormalizeLibrary(Library& l);
}  // namespace internal

}  // namespace lumbra::settings

#endif  // LUMBRA_SETTINGS_LIBRARY_H_
