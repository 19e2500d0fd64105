// Live Photos after ingest: the motion file of an item and the record that
// describes it, and the pairing of a still with a motion item, the split of
// a pair into two items, and the scan of a whole library for pairs.
//
// A Live Photo is one item: the still is its file, and the motion file is
// named by `Live`, a name in the item's own folder or an absolute path.
// Files carry a content identifier that the two halves share; it is read by
// the reader installed with SetLiveReader (live_internal.h).
#ifndef LUMBRA_LIBRARY_INGEST_PAIRS_H_
#define LUMBRA_LIBRARY_INGEST_PAIRS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// True when the item is a Live Photo: its Live is set.
bool IsLive(const Item& item);

// The record that describes the motion part of a Live Photo, for judging
// its kind and type only: the item with Kind "video", MIME
// "video/quicktime", FileName the base name of Live, Ext its lower-case
// extension, Duration its LiveDuration, no size, width, height or pages,
// and no Live fields. Its file is LivePath's, never FilePath's.
Item Motion(const Item& item);

// The motion file of the item: "" when it has none; an absolute Live as it
// is while the library is trusted to read outside its folder, else the
// placeholder path; a name inside the item's folder joined to that folder;
// "" for anything else.
std::string LivePath(const Library& lib, const Item& item);

// The item's files: FilePath, and for a Live Photo LivePath after it.
std::vector<std::string> Files(const Library& lib, const Item& item);

// Joins the motion item into the still: the still, which must have no
// motion and a still's file name, takes the motion item's file (into its
// own folder for a managed one), content identifier (its own when the
// motion has none), duration and folder memberships, and the motion item is
// deleted. One change; folders.json is written again. Errors: "pair %s with
// %s: %w" (core::ErrInvalidRequest) before anything moves; the reads'; the
// file's; "pair" around the transaction's, after which the motion file is
// in its own item's folder alone.
core::Result<void> Pair(Library& lib, const core::Context& ctx,
                        std::string_view still_id, std::string_view motion_id);

// Makes the motion of the Live Photo an item of its own again: a linked
// item at an absolute Live, else a managed copy of the file of the item's
// folder, in the still's folders and with its content identifier; the still
// keeps its identifier and loses its motion, whose managed file then goes.
// Gives the new item. Errors: "split %s: not a Live Photo: %w", "split %s:
// its motion is not a file of its own: %w" (core::ErrInvalidRequest), "split
// %s: %w" around a motion path that is no file of the item's folder, the
// ingest's, "split" around the last change's (the new item then stays, and
// the still keeps its motion).
core::Result<Item> Split(Library& lib, const core::Context& ctx,
                         std::string_view id);

// Called by PairScan with the index of the row at hand and the row count.
using ScanProgress = std::function<void(size_t index, size_t count)>;

// Pairs the halves a library holds: every item out of the Trash without a
// motion whose extension is "heic", "heif", "jpg", "jpeg" or "mov", in row
// order; each without a content identifier gets the one its file carries
// (files that cannot be read or carry none are passed over), then the first
// still of each identifier is paired with its first motion item, the second
// with the second, and so on. Gives the ids of the stills paired. Stops at
// the context's end or the first failure, with the error and `*paired`
// (when given) holding the stills paired until then. Failures: "live scan",
// "live id", Pair's.
core::Result<std::vector<std::string>> PairScan(
    Library& lib, const core::Context& ctx, const ScanProgress& progress = {},
    std::vector<std::string>* paired = nullptr);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_PAIRS_H_
