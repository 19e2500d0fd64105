// Changes of item rows: the fields a user edits (name, rating, note, source),
// the media facts, archiving, the states that make the background pipeline
// redo thumbnails and analysis, the thumbnail and missing marks, and the
// plugin switches of a library. Every write of user data runs through the
// library's write funnel (change), which rewrites the sidecars of the items
// it returns and announces them as "items"; the writes of derived state take
// the same lock but write no sidecar.
#ifndef LUMBRA_LIBRARY_CATALOGUE_FIELDS_H_
#define LUMBRA_LIBRARY_CATALOGUE_FIELDS_H_

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"
#include "library/library.h"

namespace lumbra::library {

// Edits the item's user fields that the patch gives: the name cleaned (at
// most 1000 characters; "item %s: empty name: %w" when nothing is left), a
// rating of 0 to 5 ("item %s: rating %d: %w" otherwise, both
// core::ErrInvalidRequest and before anything is locked), the note cut to
// 65,536 bytes at a character boundary, the source address and application
// as given. With a field given, one UPDATE sets them and updated_at; an
// unknown item gives "item %s: %w" (core::ErrNotFound) and publishes
// nothing. An empty patch does nothing.
core::Result<void> UpdateItem(Library& lib, const core::Context& ctx,
                              std::string_view id, const ItemPatch& patch);

// Sets one rating (0 to 5, else "rating %d: %w" with core::ErrInvalidRequest)
// and updated_at on every item, in one transaction; ids without a row change
// nothing. All ids come back as changed. No ids: nothing happens.
core::Result<void> RateItems(Library& lib, const core::Context& ctx,
                             const std::vector<std::string>& ids,
                             int64_t rating);

// Stores width, height, duration, pages and updated_at of one item; a missing
// item changes nothing and is no error. Failures: "item <id>".
core::Result<void> SetMedia(Library& lib, const core::Context& ctx,
                            std::string_view id, const Media& media);

// Archives (archive true) or unarchives the items among ids that are out of
// the Trash and not yet in that state, and gives their ids in the order
// found; only they are rewritten and announced. Failures: "archive".
core::Result<std::vector<std::string>> ArchiveItems(
    Library& lib, const core::Context& ctx, const std::vector<std::string>& ids,
    bool archive);

// Makes the AI pipeline analyse the items again: deletes their AI runs and
// sets ai_state 'pending' on those out of the Trash, per 500 ids, all in one
// transaction. Failures: "reset ai".
core::Result<void> ResetAIItems(Library& lib, const core::Context& ctx,
                                const std::vector<std::string>& ids);

// Sets thumb_state 'pending' on the items out of the Trash, per 500 ids in
// one transaction. Failures: "thumbnails".
core::Result<void> ThumbsPending(Library& lib, const core::Context& ctx,
                                 const std::vector<std::string>& ids);

// Moves the items' 'failed' thumbnails back to 'pending', per 500 ids in one
// transaction. Failures: "retry thumbs".
core::Result<void> RetryThumbs(Library& lib, const core::Context& ctx,
                               const std::vector<std::string>& ids);

// Gives items of kind 'other' whose extension is one of exts (without a
// leading ".", in any letter case) the kind `kind`, empties their metadata
// and queues their thumbnails; with the kind "other" only items whose
// thumbnail state is 'none' are touched. The ids are chosen before the
// library's lock is taken and come back. Failures: "rekind".
core::Result<std::vector<std::string>> Rekind(
    Library& lib, const core::Context& ctx,
    const std::vector<std::string>& exts, std::string_view kind);

// Stores a thumbnail's state, extension, size and primary colour, and the
// item's own width and height from the thumbnail's source where they are
// still 0, under the library's lock without a sidecar; then announces
// "thumbs" with the id. Failures: "item <id>".
core::Result<void> SetThumb(Library& lib, const core::Context& ctx,
                            std::string_view id, const Thumb& thumb);

// Stores whether the item's file is missing, under the library's lock
// without a sidecar; then announces "items" with the id. Failures: "item
// <id>".
core::Result<void> SetMissing(Library& lib, const core::Context& ctx,
                              std::string_view id, bool missing);

// Records a plugin switched on or off for this library: a new row gets now
// as its install and change time; an existing one keeps its install time and
// takes the version, the switch and now. No sidecar, no event. Failures:
// "plugin <id>".
core::Result<void> SetPluginOn(Library& lib, const core::Context& ctx,
                               std::string_view plugin_id,
                               std::string_view version, bool on);

// The ids of the plugins switched off for this library; a plugin without a
// record is on. Failures: "plugins".
core::Result<std::set<std::string>> PluginsOff(Library& lib,
                                               const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_FIELDS_H_
