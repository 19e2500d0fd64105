// Hit placement: where in an item the words of a keyword hit lie (the
// annotation, highlight or chapter that holds them, the transcript line with
// its second, the PDF line with its page), put into the hit for display.
#ifndef LUMBRA_LIBRARY_DERIVED_PLACE_H_
#define LUMBRA_LIBRARY_DERIVED_PLACE_H_

#include <string_view>

#include "core/context.h"
#include "library/derived/search.h"
#include "search/parse.h"

namespace lumbra::library {

class Library;

// The most transcript and PDF text placements one search makes.
inline constexpr int kSlowPlaceBudget = 30;

// Places one hit that a search left unplaced (Unplaced set), with the search
// text as typed, read at the current time; any other hit comes back as it
// was. Never fails: a finder that cannot read counts as finding nothing.
SearchHit PlaceHit(Library& lib, const core::Context& ctx,
                   std::string_view text, SearchHit hit);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_PLACE_H_
