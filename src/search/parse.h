// Reading a search text: its filter words, its free text, the terms keyword
// matching looks for, the item kinds it hints at, and how it was typed.
#ifndef LUMBRA_SEARCH_PARSE_H_
#define LUMBRA_SEARCH_PARSE_H_

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/timeutil.h"
#include "search/day.h"
#include "search/filter.h"

namespace lumbra::search {

// One piece of a term that keyword matching looks for.
struct Gram {
  std::string Text;
  double Weight = 0;  // the weights of all grams of a Parsed add up to 1

  bool operator==(const Gram&) const = default;
};

// A word or CJK phrase of the free text, in normal form.
struct Term {
  std::string Text;
  bool CJK = false;  // the term is a run of CJK characters
  std::vector<Gram> Grams;

  bool operator==(const Term&) const = default;
};

// A search text, read once.
struct Parsed {
  search::Filter Filter;
  std::string
      Text;  // the words that are not filters, as typed, joined by spaces
  std::vector<Term> Terms;
  std::map<std::string, bool>
      Hints;            // the item kinds the text names in passing
  bool Lookup = false;  // the text looks like a file number or an identifier
  bool Typing = false;  // the last word may still be being typed

  // True when the term at position i is matched as a prefix: it is the last
  // term, not CJK, the text is not a lookup, and the user is typing.
  bool prefixLast(size_t i) const;
};

// Reads a search text. `now` is the caller's current time and `zone` the time
// zone its calendar dates are read in (an IANA name, kLocalZone for the
// system's zone, "" for UTC); the filter holds spans and day starts only, so
// nothing else of `now` is used.
Parsed Parse(std::string_view text, core::Time now,
             std::string_view zone = kLocalZone);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_PARSE_H_
