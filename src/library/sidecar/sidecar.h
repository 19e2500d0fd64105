// The sidecar item.json of an item: the record that holds everything a user
// made of one item (the item row, its folders with its places in them, its
// tag links, annotations, highlights, caption, versions, a transcript the
// user wrote, chapters), so that the database can be rebuilt from the files.
// The records below are the forms in which item.json carries them.
#ifndef LUMBRA_LIBRARY_SIDECAR_SIDECAR_H_
#define LUMBRA_LIBRARY_SIDECAR_SIDECAR_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "core/timeutil.h"
#include "library/model/sidecars.h"
#include "library/model/item.h"
#include "library/model/version.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {


// The largest item.json a reader takes.
inline constexpr int64_t kSidecarLimit = 16 << 20;

// A tag link of the item, in any state ("tags" entry).
struct SidecarTag {
  std::string ID;         // "id": the tag's id
  std::string Name;       // "name"
  std::string Source;     // "source": user, ai, vision, import, rule, meta
  std::string State;      // "state": accepted, suggested, rejected
  double Confidence = 0;  // "confidence", always written
  core::Time AddedAt{};   // "addedAt": when the link was made

  bool operator==(const SidecarTag&) const = default;
};

// A note pinned on the item ("annotations" entry); the coordinate keys are
// spelled with capitals and left out when 0.
struct Annotation {
  std::string ID;          // "id"
  std::string Kind;        // "kind": rect, time or point
  double X = 0;            // "X"
  double Y = 0;            // "Y"
  double W = 0;            // "W"
  double H = 0;            // "H"
  double T0 = 0;           // "T0"
  double T1 = 0;           // "T1"
  int64_t Page = 0;        // "Page"
  std::string Text;        // "text"
  core::Time CreatedAt{};  // "createdAt"
  core::Time UpdatedAt{};  // "updatedAt"

  // Checks the annotation by its kind: a "rect" needs W and H above 0 and X
  // and Y at least 0 ("annotation: an empty rectangle: %w"); a "time" needs
  // 0 <= T0 <= T1 ("annotation: a bad time: %w"); a "point" needs X and Y in
  // [0, 1], T0 at least 0 and equal to T1, and Page at least 0
  // ("annotation: a point off the picture: %w"); any other kind: "annotation:
  // kind %q: %w". All wrap core::ErrInvalidRequest. The text is not checked.
  core::Result<void> valid() const;

  bool operator==(const Annotation&) const = default;
};

// The colour names of highlights; the first is the default.
inline constexpr std::array<std::string_view, 5> HighlightColors = {
    "yellow", "green", "blue", "pink", "purple"};
// The most characters of a highlight's quote and of its note.
inline constexpr size_t kHighlightTextLimit = 20000;
// The most characters a highlight keeps before and after its quote.
inline constexpr size_t kHighlightContext = 64;

// A marked passage of the item's text ("highlights" entry).
struct Highlight {
  std::string ID;          // "id"
  std::string Color;       // "color"
  std::string Quote;       // "quote"
  std::string Prefix;      // "prefix", left out when empty
  std::string Suffix;      // "suffix", left out when empty
  int64_t Start = 0;       // "start", always written
  int64_t End = 0;         // "end" (column stop), always written
  int64_t Page = 0;        // "page", left out when 0
  std::string Note;        // "note", left out when empty
  core::Time CreatedAt{};  // "createdAt"
  core::Time UpdatedAt{};  // "updatedAt"

  // Checks and normalises the highlight in place: a colour not among
  // HighlightColors (compared exactly) becomes "yellow" and the note is
  // trimmed; then refuses a blank quote ("highlight: no words: %w"), a quote
  // of more than 20000 characters ("highlight: more than %d characters:
  // %w"), a note of more than 20000 ("highlight: a note of more than %d
  // characters: %w") and a start below 0, an end below the start or a page
  // below 0 ("highlight: a bad place: %w"), all core::ErrInvalidRequest;
  // then keeps the last 64 characters of the prefix and the first 64 of the
  // suffix. The quote itself is never trimmed.
  core::Result<void> clean();

  bool operator==(const Highlight&) const = default;
};

// A text of the item ("captions" entry, and "transcript" with its segments).
struct Text {
  std::string Kind;      // "kind"
  std::string Lang;      // "lang", left out when empty
  std::string Content;   // "content"
  std::string Segments;  // the raw segments_json; written only in "transcript"
  std::string ModelFP;   // "modelFP", left out when empty
  core::Time UpdatedAt{};  // "updatedAt"

  bool operator==(const Text&) const = default;
};

// The transcript as the sidecar holds it: a Text whose segments are written.
using SidecarText = Text;

// One chapter: where it starts, in seconds, and its title.
struct Chapter {
  double Start = 0;   // "start"
  std::string Title;  // "title"

  bool operator==(const Chapter&) const = default;
};

// The item's chapters ("chapters").
struct Chapters {
  std::vector<Chapter> List;  // "list", in time order
  std::string ModelFP;        // "modelFP", left out when empty
  core::Time UpdatedAt{};     // "updatedAt"

  // True when ModelFP is empty: the user wrote or changed the chapters.
  bool ByUser() const;
  // The list cleaned, with the same ModelFP and UpdatedAt: each title's
  // words joined by single blanks; chapters with an empty title or a start
  // below 0 dropped; the rest sorted by start (stably); a chapter that starts
  // less than half a second after its neighbour before it dropped.
  Chapters Clean() const;
  // The titles joined by line feeds.
  std::string Titles() const;
  // The index of the chapter playing at second t: the last whose start is
  // at most t + 0.05; -1 when none.
  int At(double t) const;

  bool operator==(const Chapters&) const = default;
};

// The content of item.json, keys in this order.
struct Sidecar {
  int64_t Version = 1;                            // "version"
  library::Item Item;                             // "item"
  std::vector<std::string> Folders;               // "folders", by folder id
  std::map<std::string, double> FolderPositions;  // "folderPositions"
  std::vector<SidecarTag> Tags;                   // "tags"
  std::vector<Annotation> Annotations;            // "annotations"
  std::vector<Highlight> Highlights;              // "highlights"
  std::vector<Text> Captions;                     // "captions": at most one
  std::vector<library::Version> Versions;         // "versions", by number
  std::optional<SidecarText> Transcript;      // "transcript": only the user's
  std::optional<library::Chapters> Chapters;  // "chapters": only with one

  bool operator==(const Sidecar&) const = default;
};

// The record of the item `id` as the database holds it now, read on `db`
// (the library's writer connection, so that it shows a write just made). A
// missing item gives core::ErrNotFound; any failing read ends the build with
// its error.
core::Result<Sidecar> SidecarOf(store::sqlitedb::Conn& db, const core::Context& ctx,
                                std::string_view id);

// The sidecar in the file at path (at most kSidecarLimit bytes, no link
// followed), decoded.
core::Result<Sidecar> ReadSidecar(std::string_view path);

// The sidecar builder of a library: item.json from SidecarOf, folders.json
// and tags.json from the organisation tables, all read on `db`, the library's
// writer connection, which must outlive it.
std::unique_ptr<Sidecars> NewSidecars(store::sqlitedb::Conn& db);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_SIDECAR_SIDECAR_H_
