// Replacing an item's file by another: the new file takes the old one's
// place in the item's folder (or beside a linked file), the item's file
// fields are rewritten in one transaction, and the old file goes to the
// Trash. Any failure before the commit puts the old file back.
#ifndef LUMBRA_LIBRARY_INGEST_REPLACE_H_
#define LUMBRA_LIBRARY_INGEST_REPLACE_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// What is known of a new file of an item.
struct VersionOptions {
  std::string Label;   // not used by ReplaceFile
  std::string Plugin;  // not used by ReplaceFile
  std::string Params;  // not used by ReplaceFile
  int64_t Width = 0;
  int64_t Height = 0;
  double Duration = 0;  // seconds
  // The new file may be moved instead of copied; one that must be copied
  // (another volume) is removed once the replacement stands.
  bool Move = false;
};

// Moves a path to the system's Trash.
using TrashFunc = std::function<core::Result<void>(const std::string& path)>;

// Replaces the item's file by the file at path. The new file is named after
// the old one with the new file's extension (lower case; a free variant of
// that name when it differs from the old one and is taken) and is staged
// beside it first. When it takes the old file's own name, the old file is
// first linked into a ".replaced-" folder beside it and the new one renamed
// over it, so the item's path names one of the two files at every instant. In one change: the item's file fields (kind, MIME type,
// names, size, hash, fingerprint, width, height, duration), its derived
// state made anew (metadata, thumbnail, AI state and runs, palette) and the
// versions rows of the old file dropped; its thumbnails are removed. Then
// the old file goes to the Trash (when that fails it is kept beside the new
// one and the failure logged) and FileChanged is announced. Errors:
// "library: replacing a file needs the trash" without trash; "replace %s:
// %w" when the item's file is not its own; "item %s: its file changed
// meanwhile: %w" (core::ErrBusy); "moving %s out of the way: %w"; the
// transaction's failure labelled "replace". A failure leaves the item and
// its file as they were and no staged file behind.
core::Result<void> ReplaceFile(Library& lib, const core::Context& ctx,
                               std::string_view id, std::string_view path,
                               const TrashFunc& trash,
                               const VersionOptions& opts);

// The items of kind "other" whose thumbnail failed and whose extension is
// one of exts (one leading "." dropped, any letter case), read on the
// connection chosen for the context, so that a format that now understands
// them can retry them (RetryThumbs). No extensions: none, without a query.
// Failures: "failed thumbs".
core::Result<std::vector<Item>> FailedThumbs(
    const Library& lib, const core::Context& ctx,
    const std::vector<std::string>& exts);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_REPLACE_H_
