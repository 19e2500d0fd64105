// What the media probe found in an item's file: width, height, duration and
// pages in the item's columns, everything else as one JSON document in
// items.meta. An item whose meta is still the empty text has not been
// probed. The metadata is derived: it is not in the sidecar and is probed
// again after a repair.
#ifndef LUMBRA_LIBRARY_CATALOGUE_PROBE_H_
#define LUMBRA_LIBRARY_CATALOGUE_PROBE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// Records a probe through the write funnel: width and height only where
// they are above 0 (a sound keeps the item's), duration, pages and the
// metadata always; updated_at is left alone. The item's sidecar is
// rewritten and "items" announced. Empty metadata fails first with "item
// %s: empty probe: %w" (core::ErrInvalidRequest); an unknown id gives "item
// <id>: %w" (core::ErrNotFound).
core::Result<void> SetProbe(Library& lib, const core::Context& ctx,
                            std::string_view id, const Media& media,
                            std::string_view meta);

// The stored metadata of the item, read on the read connection; empty when
// it was not probed yet. Unknown id: "item %s: %w" (core::ErrNotFound);
// failures labelled "item <id>".
core::Result<std::string> ItemMeta(const Library& lib, const core::Context& ctx,
                                   std::string_view id);

// Replaces the item's metadata under the library's write lock, without a
// sidecar or an event (the preview service marks media it cannot play this
// way). Failures labelled "item <id>".
core::Result<void> SetItemMeta(Library& lib, const core::Context& ctx,
                               std::string_view id, std::string_view meta);

// The items out of the Trash not probed yet, the latest added first; at most
// limit of them when it is above 0. Failures: "pending probes: %w".
core::Result<std::vector<Item>> PendingProbes(const Library& lib,
                                              const core::Context& ctx,
                                              int64_t limit);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_PROBE_H_
