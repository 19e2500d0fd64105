// Saving an edited text item (a plain text, a Markdown note): the former
// content is first kept as a version of the item ("original" the first time,
// "before edit" later), then the new bytes become the item's file, its facts
// are read from the written file, what was derived from the old content is
// made anew, and FileChanged is announced. A failure leaves the former
// content in the item's file.
#ifndef LUMBRA_LIBRARY_INGEST_SAVE_TEXT_H_
#define LUMBRA_LIBRARY_INGEST_SAVE_TEXT_H_

#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/model/version.h"

namespace lumbra::library {

class Library;

// Saves content as the item's file and returns the version that holds the
// former content (versions/v<n>-original.<ext> or v<n>-before-edit.<ext>).
// The first save of an item without versions also records its file as the
// version "edited", its primary. A managed file is replaced atomically, a
// linked one (only in a trusted library) overwritten in place, keeping its
// identity; a symbolic link is written at its target. opened_hash, when not
// empty, is the hash of the file when the editor read it: a file changed
// since is not overwritten. Errors: "item %s is in the trash: %w"
// (core::ErrInvalidRequest); "library: the file is outside the library,
// which is not trusted: %w" (core::ErrInvalidRequest); "%s: not a file: %w"
// (core::ErrInvalidRequest); "item %s: its file changed meanwhile: %w"
// (core::ErrBusy); "library: the file changed since it was opened: %w"
// (core::ErrBusy); "version %s is there already: %w" (core::ErrBusy) when a
// file without a row has the new version's name; the file system's; the
// database's labelled "save <id>".
core::Result<Version> SaveText(Library& lib, const core::Context& ctx,
                               std::string_view id, std::string_view content,
                               std::string_view opened_hash);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_SAVE_TEXT_H_
