// Custom covers of items: a picture copied into the item folder that the
// item's thumbnail is made from instead of its own file, while a second
// thumbnail of the own file (at OwnThumbBase) serves the AI analysis.
#ifndef LUMBRA_LIBRARY_CATALOGUE_COVERS_H_
#define LUMBRA_LIBRARY_CATALOGUE_COVERS_H_

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// The file name of a custom cover inside the item folder, before its
// extension.
inline constexpr std::string_view kCoverName = "cover-custom";

// Copies the picture at `source` into the item folder as "cover-custom" and
// the source's extension in lower case, then records it as the item's cover
// and marks its thumbnail pending; the cover file the row held until then is
// removed once the new one is recorded. "custom thumbnail %s: not a
// picture: %w" (core::ErrInvalidRequest) for an extension that is no
// picture's; the item reader's core::ErrNotFound for an unknown item; a
// failed copy or write leaves the item and its cover file as they were.
// Failures: "cover".
core::Result<void> SetCover(Library& lib, const core::Context& ctx,
                            std::string_view id, std::string_view source);

// Clears the item's cover, marking its thumbnail pending, and then removes
// the cover file; nothing for an item without one. A failed write leaves
// the file. Failures: "cover".
core::Result<void> ClearCover(Library& lib, const core::Context& ctx,
                              std::string_view id);

// The picture the AI analysis reads for the item, or "" while there is none:
// with a cover, its ready own-file thumbnail (".jpg", then ".png"); without,
// its ready thumbnail; either only when Readable (a regular file reached
// through no symbolic link).
std::string AnalysisThumb(const Library& lib, const Item& item);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_COVERS_H_
