// The steps that turn the free text of a search into terms.
#ifndef LUMBRA_SEARCH_TERMS_H_
#define LUMBRA_SEARCH_TERMS_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "search/parse.h"

namespace lumbra::search {

// The runs of a normalised text: unbroken CJK characters, or unbroken letters
// and decimal digits of other scripts; every other character ends a run.
// Each run is a term without grams: "iphone15拍的照片" gives "iphone15" and
// "拍的照片".
std::vector<Term> words(std::string_view normal);

// The terms of one run after its stop words are taken out, adding to `hints`
// the kinds that hint words and phrases name. A non-CJK run is one term, or
// none when it is a hint word or a stop word; a CJK run is cut at the CJK
// stop phrases and each piece split at conjunctions by splitBetween.
std::vector<Term> splitStop(const Term& run,
                            std::map<std::string, bool>& hints);

// A CJK piece split at the first conjunction (tried in order) with at least
// two characters on both sides, and each side split again: "红色和蓝色" gives
// "红色" and "蓝色", "猫和狗" stays whole.
std::vector<std::string> splitBetween(std::string_view piece);

// True when there are terms and each has a decimal digit and either a letter
// or at least four characters: "dsc0412", "a1", "2024".
bool isLookup(const std::vector<Term>& terms);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_TERMS_H_
