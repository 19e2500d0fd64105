// What sits under a folder password, and what of it is open right now: one
// immutable value, Access, that every part of the program that shows,
// exports or hands out items asks.
//
// A folder with a password is a lock root; it covers itself, its subfolders
// and the items in any of them. A root is closed while its folder is not
// unlocked; it hides while closed, and while unlocked unless its agents flag
// is on. Locked (a closed root covers it) serves the application's own
// views; hidden (a hiding root covers it) serves everything agents, plugins
// and the local API see. Whatever is locked is hidden.
#ifndef LUMBRA_LIBRARY_CATALOGUE_ACCESS_H_
#define LUMBRA_LIBRARY_CATALOGUE_ACCESS_H_

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::library {

class Library;
struct LockIndex;

// A set of folder ids.
using FolderSet = std::set<std::string, std::less<>>;

// A snapshot of the lock index and of the unlocked folders, taken by
// LockAccess. It never changes and never blocks anybody; the index is shared
// by every Access taken at one listing generation. Without any password in
// the library every question answers false or empty.
class Access {
 public:
  Access() = default;
  Access(std::shared_ptr<const LockIndex> index,
         std::shared_ptr<const FolderSet> open)
      : ix_(std::move(index)), open_(std::move(open)) {}

  // The library has at least one folder password.
  bool Any() const;
  // The folder itself has a password.
  bool HasLock(std::string_view folder) const;
  // The folder was unlocked when the snapshot was taken.
  bool Unlocked(std::string_view folder) const;
  // Some password covers the folder (open or not).
  bool UnderLock(std::string_view folder) const;
  // Some password covers a folder holding the item (open or not).
  bool ItemUnderLock(std::string_view item) const;
  // Some root covering the folder / the item is closed.
  bool FolderLocked(std::string_view folder) const;
  bool ItemLocked(std::string_view item) const;
  // The closed roots covering the folder / the item, in index order.
  std::vector<std::string> FolderLocks(std::string_view folder) const;
  std::vector<std::string> ItemLocks(std::string_view item) const;
  // Some root covering the folder / the item hides.
  bool FolderHidden(std::string_view folder) const;
  bool ItemHidden(std::string_view item) const;
  // The root is among those covering the folder.
  bool Covers(std::string_view root, std::string_view folder) const;
  // Every locked folder, every hidden folder, every hidden item; sorted.
  std::vector<std::string> LockedFolders() const;
  std::vector<std::string> HiddenFolders() const;
  std::vector<std::string> HiddenItems() const;
  // The ids whose item is not hidden, in the given order.
  std::vector<std::string> FilterItems(
      const std::vector<std::string>& items) const;

  // The index and the unlocked set (for Refreshed).
  const std::shared_ptr<const LockIndex>& index() const { return ix_; }

 private:
  // The root is closed / hides.
  bool closed(const std::string& root) const;
  bool hides(const std::string& root) const;

  std::shared_ptr<const LockIndex> ix_;    // none: no password
  std::shared_ptr<const FolderSet> open_;  // none: none unlocked
};

// The lock index of the listing cache (read again when the listing
// generation moved) with a fresh copy of the unlocked folders. Failures:
// "folder locks" and the listing generation's.
core::Result<Access> LockAccess(const Library& lib, const core::Context& ctx);

// The same index with a fresh copy of the unlocked folders, for a holder
// told of an unlock or a lock ("locks").
Access Refreshed(const Library& lib, const Access& access);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_ACCESS_H_
