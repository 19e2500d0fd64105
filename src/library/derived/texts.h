// The texts of items: the words found in an item or written about it, one
// per item and kind, kept in the texts table together with the item's row of
// the keyword index for that kind, so that a text is found by keyword search
// as soon as it is written:
//   kind          keyword slot  segments_json holds
//   "ocr"         1             the recognised lines (OCRLine objects)
//   "doc"         2             page starts: [page, character offset] pairs
//   "transcript"  3             one [start s, character offset, end s] a line
//   "caption"     4             "[]"
//   "web"         5             "[]"
// Character offsets count code points of the content. Only the caption, and
// a transcript the user wrote (model fingerprint empty or beginning with
// "user"), are the user's own data and reach the item's item.json; the rest
// is derived and kept only in the database. Also here: the speech record of
// an item's sound, a PDF's text layer merged with the text recognised from
// its pages, and the line of a text that shows a search hit.
#ifndef LUMBRA_LIBRARY_DERIVED_TEXTS_H_
#define LUMBRA_LIBRARY_DERIVED_TEXTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/sidecar/sidecar.h"
#include "search/parse.h"

namespace lumbra::library {

class Library;

// The kinds of text, in the order of their keyword slots (1 to 5).
inline constexpr std::array<std::string_view, 5> kTextKinds = {
    "ocr", "doc", "transcript", "caption", "web"};

// One recognised line of an OCR text's segments_json.
struct OCRLine {
  std::string Text;             // "t"
  std::array<double, 4> Box{};  // "b": x, y, width, height
  int64_t Page = 0;  // "p", left out when 0: the document page, from 1
  int64_t Off = 0;   // "o", left out when 0: code point offset in the content

  bool operator==(const OCRLine&) const = default;
};

// [page, code point offset where the page's text begins].
using PageStart = std::array<double, 2>;

// A PDF's readable text.
struct PDFText {
  std::string Content;
  std::vector<PageStart> Pages;     // pages ascending
  std::vector<int64_t> Recognised;  // pages whose text came from OCR

  bool operator==(const PDFText&) const = default;
};

// Where in a PDF's text a search hit shows.
struct PDFHit {
  int64_t Page = 0;  // from 1
  std::string Line;  // the line, trimmed of white space
};

// The speech detection record of an audio or video item.
struct Speech {
  std::string State;    // "speech", "none" or "no_audio"
  double Seconds = 0;   // total length of the speech regions
  double Strong = 0;    // seconds the classifier was sure of speech
  double Music = 0;     // seconds it was sure of music
  double Duration = 0;  // seconds of sound read
  std::vector<std::array<double, 2>> Regions;  // [start, end] in seconds
  std::string ModelFP;                         // the detector's version
  core::Time Updated{};  // when it was written (the library clock's time)

  bool operator==(const Speech&) const = default;
};

// The item's text of a kind; nothing when it has none. Failure: "text".
core::Result<std::optional<Text>> ItemText(Library& lib,
                                           const core::Context& ctx,
                                           std::string_view id,
                                           std::string_view kind);

// The item's texts of the kinds, keyed by kind, holding only those that
// exist; the first failing read is the result.
core::Result<std::map<std::string, Text>> TextsOf(
    Library& lib, const core::Context& ctx, std::string_view id,
    const std::vector<std::string>& kinds);

// Writes the item's text of text.Kind (a blank Segments stored as "[]") and
// its keyword row, in one transaction, at the library clock's time. A
// caption or transcript rewrites the item's item.json and publishes "items";
// every other kind writes no sidecar; every kind but the caption publishes
// "texts" with the id. Errors: "text kind %q: %w" (core::ErrInvalidRequest)
// for a kind not in kTextKinds; "text: item <id>: not found"; database
// failures labelled "text". Nothing is written on failure.
core::Result<void> SetText(Library& lib, const core::Context& ctx,
                           std::string_view id, const Text& text);

// Deletes the item's text of a kind (any kind) with its keyword row, and
// announces the item as SetText does, whether or not the text existed.
core::Result<void> DeleteText(Library& lib, const core::Context& ctx,
                              std::string_view id, std::string_view kind);

// The PDF item's text layer ("doc") merged with the lines recognised on its
// pages ("ocr") by MergePDFText; nothing when the merged content is empty.
core::Result<std::optional<PDFText>> ItemPDFText(Library& lib,
                                                 const core::Context& ctx,
                                                 std::string_view id);

// The page and line of the PDF item's text that shows the terms (bestLine
// over ItemPDFText): the page of the last page start at or before the line,
// 1 when there is none or it is not above 0. Nothing when no line holds a
// term, or the text is missing or cannot be read.
std::optional<PDFHit> PDFTextHit(Library& lib, const core::Context& ctx,
                                 std::string_view id,
                                 const std::vector<search::Term>& terms);

// The item's speech record; nothing when it has none. Failures: "speech";
// regions that are not a JSON array of pairs: "speech of %s: %w".
core::Result<std::optional<Speech>> ItemSpeech(Library& lib,
                                               const core::Context& ctx,
                                               std::string_view id);

// Writes the item's speech record at the library clock's time (Updated is
// not used), rewrites its item.json and publishes "items". Errors: "speech:
// item <id>: not found"; regions with a number that is not finite: "speech
// of %s: %w" (core::ErrInvalidRequest); database failures labelled "speech".
core::Result<void> SetSpeech(Library& lib, const core::Context& ctx,
                             std::string_view id, const Speech& speech);

// The lines of an OCR text's segments_json; none when it is not a JSON
// array of line objects.
std::vector<OCRLine> OCRLines(std::string_view segments);

// The page starts of a document text's segments_json: the list itself when
// it is a list of [page, offset] pairs, else, for a list of OCR lines, the
// first line of each run of lines on one page above 0; else none.
std::vector<PageStart> TextPages(std::string_view segments);

// A PDF's text: the text layer (content and segments_json) with each page
// replaced by its recognised lines when they hold more code points (r) than
// the layer's page text (d) and d < 20 or r >= 2d. The pages are joined in
// ascending order by blank lines. Without recognised lines on pages above 0,
// or when no page is replaced, the text layer unchanged.
PDFText MergePDFText(std::string_view content, std::string_view segments,
                     const std::vector<OCRLine>& lines);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_TEXTS_H_
