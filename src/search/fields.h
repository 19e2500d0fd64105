// The words of a search text.
#ifndef LUMBRA_SEARCH_FIELDS_H_
#define LUMBRA_SEARCH_FIELDS_H_

#include <string>
#include <string_view>
#include <vector>

namespace lumbra::search {

// The words of a search text, split at Unicode white space outside double
// quotes. The quotes stay inside the words, and an unclosed quote runs to the
// end of the text: 'tag:"two words" x' gives 'tag:"two words"' and 'x'.
// Invalid UTF-8 becomes U+FFFD.
std::vector<std::string> Fields(std::string_view text);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_FIELDS_H_
