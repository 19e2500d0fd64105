// The library package's own helpers beside sidecar.h, for its files only.
#ifndef LUMBRA_LIBRARY_SIDECAR_SIDECAR_INTERNAL_H_
#define LUMBRA_LIBRARY_SIDECAR_SIDECAR_INTERNAL_H_

#include <optional>
#include <string_view>
#include <vector>

#include "library/sidecar/sidecar.h"

namespace lumbra::store::sqlitedb {
class Row;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The columns of a highlights row that scanHighlight reads, in its order.
inline constexpr std::string_view kHighlightColumns =
    "id, color, quote, prefix, suffix, start, stop, page, note, created_at, "
    "updated_at";

// The highlight of the kHighlightColumns of a row, from column col on.
Highlight scanHighlight(const store::sqlitedb::Row& row, int col);

// The item's highlights on conn, by page, start, creation time and id.
// Failure: "highlights".
core::Result<std::vector<Highlight>> itemHighlights(
    store::sqlitedb::Conn& conn, const core::Context& ctx, std::string_view id);

// The item's annotations on conn, by creation time and id. Failure:
// "annotations".
core::Result<std::vector<Annotation>> itemAnnotations(
    store::sqlitedb::Conn& conn, const core::Context& ctx, std::string_view id);

// The item's chapters on conn; nothing when it has no row or its stored list
// is empty. A list that does not decode: "chapters of %s: %w"; a failing
// read: "chapters".
core::Result<std::optional<Chapters>> itemChapters(
    store::sqlitedb::Conn& conn, const core::Context& ctx, std::string_view id);

// The "chapters" object of item.json: {"list", "modelFP" when not empty,
// "updatedAt"}.
core::Json chaptersJSON(const Chapters& chapters);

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
