// The library package's own helpers beside meta.h, for its files only.
#ifndef LUMBRA_LIBRARY_MODEL_META_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_META_INTERNAL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/timeutil.h"
#include "library/model/meta.h"

namespace lumbra::library {

// The JSON record of the metadata (RFC 3339 time in UTC).
core::Json metaJSON(const Meta& meta);

// Writes bytes whole to path (mode 0644) through a temporary file in the same
// folder that is flushed before it is renamed over the target; the folder is
// neither flushed nor made.
core::Result<void> writeFileAtomic(std::string_view path,
                                   std::string_view data);

// Writes value as JSON indented by two spaces plus a line feed, through
// writeFileAtomic.
core::Result<void> writeJSONAtomic(std::string_view path,
                                   const core::Json& value);

// Writes the metadata into the folder's kov-library.json.
core::Result<void> writeMeta(std::string_view dir, const Meta& meta);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_META_INTERNAL_H_
