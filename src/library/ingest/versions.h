// The versions of an item: every file an item holds (the file it came with,
// the files tools made of it, a file that replaced it, earlier texts), one of
// them the item's own file (the primary). Version files made here live in
// the item folder's "versions/" as "v<n>-<slug>.<ext>"; choosing another
// primary moves no file, it rewrites the item's file columns.
#ifndef LUMBRA_LIBRARY_INGEST_VERSIONS_H_
#define LUMBRA_LIBRARY_INGEST_VERSIONS_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/ingest/replace.h"
#include "library/model/version.h"

namespace lumbra::library {

class Library;

// A version that a pruning pass is moving to the Trash cannot be used
// meanwhile: "library: the version is being moved to the Trash: busy"
// (wraps core::ErrBusy). One value, recognised with core::Is.
const core::Error& ErrVersionPruning();

// The versions of the item, ordered by number, each marked Primary when it
// is the item's own file. Errors: the item's read ("item %s: %w",
// core::ErrNotFound); the query's, labelled "versions".
core::Result<std::vector<Version>> Versions(Library& lib,
                                            const core::Context& ctx,
                                            std::string_view id);

// Adds the regular file at source (a link followed) as a new version of the
// item: copied (or, with opts.Move, moved) into versions/ under
// "v<n>-<slug of the label>.<ext>", n one above the highest number (at least
// 2). An item without versions first gets the row of its own file: 1
// "original". The item's file does not change. Errors: the stat's; "version
// %s: not a file: %w" (core::ErrInvalidRequest); the item's read; the copy's;
// the insert's labelled "version" (the placed file removed). No ".partial-"
// file is left behind.
core::Result<Version> AddVersion(Library& lib, const core::Context& ctx,
                                 std::string_view id, std::string_view source,
                                 const VersionOptions& opts);

// Makes the version the item's file: the item's file columns are rewritten
// from it, it is marked kept, the derived state (probe, thumbnail, colour, AI
// state, AI runs, palettes) is made anew and FileChanged announced. The
// current file, when it has no row, is first recorded as "previous". The
// primary itself: nothing happens. Errors: "version %s of %s: %w"
// (core::ErrNotFound); "version %s: %w" with ErrVersionPruning(), or with the
// failure to find the version's file; the transaction's, labelled "set
// primary".
core::Result<void> SetPrimary(Library& lib, const core::Context& ctx,
                              std::string_view id,
                              std::string_view version_id);

// Deletes a version that is not the primary: its row, then its file, which
// trash moves to the Trash when given; when trash is empty or fails the file
// is deleted for good. A linked version's file, or one that does not lie in
// the item's folder, is never touched. Errors: "version %s of %s: %w"
// (core::ErrNotFound); "version %d is the item's file: choose another first:
// %w" (core::ErrInvalidRequest); the delete's labelled "delete version"; the
// file's deletion (the row is gone already).
core::Result<void> DeleteVersion(Library& lib, const core::Context& ctx,
                                 std::string_view id,
                                 std::string_view version_id,
                                 const TrashFunc& trash);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_VERSIONS_H_
