// The folder tree of a library and the memberships of items in folders:
// reading one folder and the tree, creating, changing, moving and deleting
// folders, putting items in and taking them out. Every write runs through
// the library's write funnel (change); folder rows change with the folders
// flag, so folders.json is written again and "folders" announced.
#ifndef LUMBRA_LIBRARY_CATALOGUE_FOLDERS_H_
#define LUMBRA_LIBRARY_CATALOGUE_FOLDERS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/row.h"

namespace lumbra::library {

class Library;

// One row of the folders table and one entry of folders.json.
struct Folder {
  std::string ID;
  std::string ParentID;  // empty for a top-level folder
  int64_t Position = 0;  // place among the siblings, ascending
  std::string Name;      // cleaned, at most 255 characters
  std::string Pinyin;    // search key of the name; empty without Han
  std::string Description;
  std::string Icon;
  std::string Color;
  std::string CoverItemID;            // empty for none
  std::vector<std::string> AutoTags;  // tag names given to items put in
  std::string Sort;                   // the folder's own listing order
  core::Time CreatedAt{};
  core::Time UpdatedAt{};
  // Not stored: the live items directly in the folder, filled only by the
  // cached listing (Folders); 0 elsewhere.
  int64_t Count = 0;

  bool operator==(const Folder&) const = default;
};

// A folder with its subfolders in sibling order.
struct FolderNode : Folder {
  std::vector<FolderNode> Children;
};

// The changes of UpdateFolder; an absent field stays as it is.
struct FolderPatch {
  std::optional<std::string> Name;
  std::optional<std::string> Description;
  std::optional<std::string> Icon;
  std::optional<std::string> Color;
  std::optional<std::string> CoverItemID;
  std::optional<std::string> Sort;
  std::optional<std::vector<std::string>> AutoTags;
};

// The thirteen folder columns in the order scanFolder reads them.
inline constexpr std::string_view kFolderColumns =
    "id, parent_id, position, name, pinyin, description, icon, color, "
    "cover_item_id, auto_tags, sort, created_at, updated_at";

// One folder (its Count 0). No row: "folder %s: %w" (core::ErrNotFound);
// failures are labelled "folder <id>".
core::Result<Folder> FolderByID(const Library& lib, const core::Context& ctx,
                                std::string_view id);

// The top-level folders with their subfolders, from the cached listing;
// shares nothing with the cache.
core::Result<std::vector<FolderNode>> FolderTree(Library& lib,
                                                 const core::Context& ctx);

// Makes a folder from the record's name, parent and optional fields behind
// its siblings, with a new id and the library clock's time; returns it.
// Errors: "folder: empty name: %w" (core::ErrInvalidRequest) before
// anything is written; an unknown parent is an invalid request labelled
// "folder <name>".
core::Result<Folder> CreateFolder(Library& lib, const core::Context& ctx,
                                  const Folder& folder);

// Changes the fields the patch gives and updated_at; no field: nothing at
// all. "folder %s: empty name: %w" (core::ErrInvalidRequest) for a name that
// cleans to nothing; an unknown id gives core::ErrNotFound ("folder <id>").
core::Result<void> UpdateFolder(Library& lib, const core::Context& ctx,
                                std::string_view id, const FolderPatch& patch);

// Moves the folder under the parent (empty: top level) at the position,
// clamped to the new siblings, and numbers the new siblings 0, 1, 2, ...;
// the old siblings keep theirs. "folder %s: cannot move into itself: %w"
// (core::ErrInvalidRequest) when the parent is the folder or lies below it;
// an unknown id gives core::ErrNotFound.
core::Result<void> MoveFolder(Library& lib, const core::Context& ctx,
                              std::string_view id, std::string_view parent_id,
                              int64_t position);

// Deletes the folder with its subtree (memberships, locks and suggestions go
// with it; items stay) and rewrites the sidecars of every item that was in
// it. An unknown id gives core::ErrNotFound.
core::Result<void> DeleteFolder(Library& lib, const core::Context& ctx,
                                std::string_view id);

// Puts the items into the folder behind its last one (an item already in it
// keeps its place and time), then gives them the folder's auto tags; the
// memberships stay when tagging fails. Failures: "folder <id>".
core::Result<void> AddToFolder(Library& lib, const core::Context& ctx,
                               std::string_view folder_id,
                               const std::vector<std::string>& item_ids);

// Takes the items out of the folder; their auto tags stay. Failures:
// "folder <id>".
core::Result<void> RemoveFromFolder(Library& lib, const core::Context& ctx,
                                    std::string_view folder_id,
                                    const std::vector<std::string>& item_ids);

core::Result<std::vector<std::string>> ItemFolders(const Library& lib,
                                                   const core::Context& ctx,
                                                   std::string_view item_id);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_FOLDERS_H_
