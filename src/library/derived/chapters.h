// Chapters of a video or a sound: titles with the second each starts at,
// written by a language model from the item's transcript, cut at pauses or
// typed by the user; one list per item, cleaned before it is stored. Also
// where a search hit lies in a media item: in a chapter title or on a line
// of its transcript.
//
// Writes go through the library's write funnel, change the list and the
// item's chapter keyword row (slot 7) in one transaction, rewrite the item's
// item.json and announce the item as "items".
//
// The package's own helpers of the same subject are in chapters_internal.h.
#ifndef LUMBRA_LIBRARY_DERIVED_CHAPTERS_H_
#define LUMBRA_LIBRARY_DERIVED_CHAPTERS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/sidecar/sidecar.h"
#include "search/parse.h"

namespace lumbra::library {

class Library;

// Where a search hit lies in a media item: the chapter title or transcript
// line that holds the words, and the second it starts at.
struct MediaPlace {
  std::string Text;
  double Start = 0;

  bool operator==(const MediaPlace&) const = default;
};

// The item's chapters; nothing when it has none. A stored list that does
// not decode: "chapters of %s: %w"; failure: "chapters".
core::Result<std::optional<Chapters>> ItemChapters(Library& lib,
                                                   const core::Context& ctx,
                                                   std::string_view id);

// Stores the item's chapters cleaned (Chapters::Clean) with their ModelFP
// and the library clock's time; when none is left, does what DeleteChapters
// does. A missing item: "chapters: item %s: %w" (core::ErrNotFound), nothing
// written; failure: "chapters".
core::Result<void> SetChapters(Library& lib, const core::Context& ctx,
                               std::string_view id, const Chapters& chapters);

// Deletes the item's chapters (none is no error); its item.json is
// rewritten and announced in every case. Failure: "chapters".
core::Result<void> DeleteChapters(Library& lib, const core::Context& ctx,
                                  std::string_view id);

// The item's chapter whose title holds the most of the terms (at least one,
// the first of equals), with its start; nothing when none does or the
// chapters cannot be read.
std::optional<MediaPlace> ChapterHit(Library& lib, const core::Context& ctx,
                                     std::string_view id,
                                     const std::vector<search::Term>& terms);

// The line of the item's transcript that best holds the terms, trimmed,
// with its start: the first number of the element of the transcript's
// segments at the line's index, 0 when that element is missing or no list
// of numbers. Nothing when no line holds a term or the transcript cannot be
// read.
std::optional<MediaPlace> TranscriptHit(Library& lib, const core::Context& ctx,
                                        std::string_view id,
                                        const std::vector<search::Term>& terms);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_CHAPTERS_H_
