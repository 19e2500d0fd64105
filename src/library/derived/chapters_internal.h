// The library package's own helpers beside chapters.h, for its files only:
// the restore of a transcript and chapters from an item.json by a repair,
// and the reading of a transcript line and its time.
#ifndef LUMBRA_LIBRARY_DERIVED_CHAPTERS_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_CHAPTERS_INTERNAL_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/timeutil.h"
#include "library/derived/chapters.h"
#include "library/sidecar/sidecar.h"
#include "library/sidecar/smart_text.h"
#include "search/parse.h"

namespace lumbra::library {

// Hands to add the inserts that restore the transcript and the chapters of
// an item.json (the item found by sidecar.Item.ID), each leaving a row that
// is already there unchanged: the transcript when its content is not blank
// (its fingerprint kept when empty or beginning with "user", else "user";
// its segments "[]" when blank), the chapters cleaned when any is left. A
// zero time in the file is stored as `now`, the repair's time.
void addTranscriptAndChapters(const Sidecar& sidecar, core::Time now,
                              const StatementSink& add);

// The line of a text that best holds the terms.
struct TextLine {
  size_t Index = 0;   // its number, counted from 0
  size_t Offset = 0;  // the byte offset of its start in the text
  std::string Line;   // the line of the text, without its line break
};

// The line of text (read in its normal form, whose lines are those of the
// text) that holds the most terms, among the lines where a term's text (its
// first gram when it has two or more) occurs; the first of equals, and the
// scan stops at a line that holds all. Nothing for an empty text, no terms
// or no line holding a term.
std::optional<TextLine> transcriptLine(std::string_view text,
                                       const std::vector<search::Term>& terms);

// The raw text of the element n (from 0) of a JSON array text, when that
// element is an array or an object; found without decoding the array.
std::optional<std::string_view> arrayElement(std::string_view array, size_t n);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_CHAPTERS_INTERNAL_H_
