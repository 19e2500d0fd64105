// Annotations: notes the user pins on an item: a rectangle on a picture, a
// moment or stretch of a video or a sound, or a point on a picture, on a
// video's picture at one time or on a PDF's page.
//
// Every write goes through the library's write funnel, changes the row and
// the item's annotation keyword row (slot 6) in one transaction, rewrites
// the item's item.json and announces the item as "items".
//
// The package's own helpers of the same subject are in annotations_internal.h.
#ifndef LUMBRA_LIBRARY_DERIVED_ANNOTATIONS_H_
#define LUMBRA_LIBRARY_DERIVED_ANNOTATIONS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/sidecar/sidecar.h"
#include "search/parse.h"

namespace lumbra::library {

class Library;

// The item's annotations by creation time, then id, as its item.json lists
// them. Failure: "annotations".
core::Result<std::vector<Annotation>> Annotations(Library& lib,
                                                  const core::Context& ctx,
                                                  std::string_view id);

// Adds an annotation to the item: a new id and both times from the library
// clock (whole milliseconds), the text trimmed, then Annotation::valid (its
// refusal is returned and nothing written). A database failure, a missing
// item included (core::ErrInvalidRequest), is labelled "annotation".
// Returns the stored annotation.
core::Result<Annotation> AddAnnotation(Library& lib, const core::Context& ctx,
                                       std::string_view id,
                                       Annotation annotation);

// Replaces kind, coordinates, page and text of the item's annotation
// annotation.ID (text trimmed, then Annotation::valid) and sets its change
// time. Not the item's: "annotation %s: %w" (core::ErrNotFound); failure:
// "annotation".
core::Result<void> UpdateAnnotation(Library& lib, const core::Context& ctx,
                                    std::string_view id, Annotation annotation);

// Deletes the item's annotation; a missing one is no error, and the item's
// item.json is rewritten and announced in every case. Failure: "annotation".
core::Result<void> DeleteAnnotation(Library& lib, const core::Context& ctx,
                                    std::string_view id,
                                    std::string_view annotation_id);

// The number of annotations of each of the items; items without any are
// absent. Failure: "annotations".
core::Result<std::map<std::string, int64_t>> AnnotationCounts(
    Library& lib, const core::Context& ctx,
    const std::vector<std::string>& ids);

// The item's annotation whose text holds the most of the terms (at least
// one; the first of equals in Annotations order); nothing when none does or
// the annotations cannot be read.
std::optional<Annotation> AnnotationHit(Library& lib, const core::Context& ctx,
                                        std::string_view id,
                                        const std::vector<search::Term>& terms);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_ANNOTATIONS_H_
