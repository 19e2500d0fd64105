// Reading one key:value word of a search text into a Filter.
#ifndef LUMBRA_SEARCH_FILTER_WORD_H_
#define LUMBRA_SEARCH_FILTER_WORD_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "search/filter.h"

namespace lumbra::search {

// Adds the condition of one word to the filter and returns true, or returns
// false and leaves the filter as it was when the word is not a filter word:
// no ":" or "：", an empty value, an unknown key, a negated rating or date,
// or a value its key does not accept. Calendar dates are read in `zone` (as
// dayStart reads them).
bool add(Filter& filter, std::string_view word, std::string_view zone);

// The span of a date value such as "3d", "2周" or "1y" (hours, days, weeks,
// 30-day months, 365-day years; case ignored), or nothing. The count must be
// a whole number above 0; a span longer than a duration can hold is the
// longest one.
std::optional<std::chrono::nanoseconds> span(std::string_view value);

// The text as a decimal integer with an optional sign, or nothing.
std::optional<int64_t> parseInteger(std::string_view text);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_FILTER_WORD_H_
