// The library package's own helpers beside place.h, for its files only.
#ifndef LUMBRA_LIBRARY_DERIVED_PLACE_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_PLACE_INTERNAL_H_

#include "core/context.h"
#include "library/derived/search.h"
#include "search/parse.h"

namespace lumbra::library {

class Library;

// Whether placing the hit could find something: it has no place yet, the
// text has search terms, and its reasons name an annotation, highlight,
// chapter or transcript, or it is a PDF found by its OCR or document text.
bool needsPlace(const SearchHit& hit, const search::Parsed& parsed);

// Places the hit in place: the first of annotation, highlight, chapter,
// transcript and PDF text that finds the words wins. With a budget, the
// transcript and PDF finders run only while it is below kSlowPlaceBudget
// (each attempt counts); past it the hit gets Unplaced.
void place(Library& lib, const core::Context& ctx, SearchHit& hit,
           int* budget, const search::Parsed& parsed);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_PLACE_INTERNAL_H_
