// Whether a line of text holds a search term, the test every finder of a
// hit's place inside an item's texts applies.
#ifndef LUMBRA_SEARCH_HOLDS_H_
#define LUMBRA_SEARCH_HOLDS_H_

#include <string_view>

#include "search/parse.h"

namespace lumbra::search {

// True when the text (already in NormalizeText's form) contains the term's
// text, or, for a term of two or more grams, every gram's text; containment
// is plain substring search.
bool holds(std::string_view text, const Term& term);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_HOLDS_H_
