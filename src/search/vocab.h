// The fixed word tables of the search text: filter values, stop words, the
// words that hint at an item kind, and the CJK phrases and conjunctions that
// cut runs of Chinese text.
#ifndef LUMBRA_SEARCH_VOCAB_H_
#define LUMBRA_SEARCH_VOCAB_H_

#include <optional>
#include <span>
#include <string_view>

namespace lumbra::search {

// A CJK phrase that cuts a run, with the kind it hints at ("" for none).
struct CJKStop {
  std::string_view phrase;
  std::string_view hint;
};

// True when the lower-cased value of an "is" word names the archive.
bool isArchivedWord(std::string_view value);

// The target ("highlight" or "annotation") that the lower-cased value of a
// "has" word names, or "" when it names none.
std::string_view hasTarget(std::string_view value);

// The kind that the lower-cased value of a "kind" word names, or "" when it
// names none.
std::string_view kindOf(std::string_view value);

// True for the English words that are never search terms.
bool isStopWord(std::string_view run);

// The kind hinted at by a non-CJK run, or nothing when the run is not a hint
// word.
std::optional<std::string_view> hintOf(std::string_view run);

// The phrases that cut CJK runs, in the order they are applied.
std::span<const CJKStop> cjkStops();

// The conjunctions that split a CJK piece in two, in the order tried.
std::span<const std::string_view> cjkJoins();

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_VOCAB_H_
