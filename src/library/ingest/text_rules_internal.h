// Small rules on texts shared by notes and quotes.
#ifndef LUMBRA_LIBRARY_INGEST_TEXT_RULES_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_TEXT_RULES_INTERNAL_H_

#include <string>
#include <string_view>

namespace lumbra::library {

// Every run of white space (line breaks too) made one space; the ends are
// kept as they are (a run there becomes one space).
std::string foldSpaces(std::string_view s);

// The text within `limit` characters: unchanged when it fits, else its first
// `limit` characters trimmed, with "…" appended when `ellipsis`.
std::string cutChars(std::string_view s, size_t limit, bool ellipsis);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_TEXT_RULES_INTERNAL_H_
