// The library package's own helpers beside covers.h, for its files only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_COVERS_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_COVERS_INTERNAL_H_

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"
#include "library/catalogue/covers.h"

namespace lumbra::library {

// Deletes the item's cover file when its cover is a local path of its own
// folder; failures are ignored.
void removeCover(const Library& lib, const Item& item);

// Marks pending the thumbnails of the items out of the Trash that have a
// cover and a ready thumbnail but no own-file thumbnail, so both are made
// again. Called when a library is opened. Failures: "own thumbnails".
core::Result<void> pendOwnThumbs(Library& lib, const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_COVERS_INTERNAL_H_
