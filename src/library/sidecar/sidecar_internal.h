// The library package's own helpers beside sidecar.h, for its files only.
#ifndef LUMBRA_LIBRARY_SIDECAR_SIDECAR_INTERNAL_H_
#define LUMBRA_LIBRARY_SIDECAR_SIDECAR_INTERNAL_H_

#include "library/sidecar/sidecar.h"

namespace lumbra::store::sqlitedb {
class Row;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The columns of a texts row that scanText reads, in its order.
inline constexpr std::string_view kTextColumns =
    "kind, lang, content, segments_json, model_fp, updated_at";

// The Text of a row that begins with kTextColumns.
Text scanText(const store::sqlitedb::Row& row);

// The JSON object of a sidecar, keys in order, the empty members left out.
// Embedded JSON (version parameters, transcript segments) that does not
// parse gives an error.
core::Result<core::Json> sidecarJSON(const Sidecar& sidecar);

// The text of item.json: sidecarJSON indented by two spaces with a final
// line feed.
core::Result<std::string> encodeSidecar(const Sidecar& sidecar);

// The sidecar of an item.json text; keys in any letter case, unknown keys
// ignored. Not JSON, not an object, or a member of a wrong type:
// "item.json: %w".
core::Result<Sidecar> decodeSidecar(std::string_view text);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_SIDECAR_SIDECAR_INTERNAL_H_
