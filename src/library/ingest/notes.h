// Notes as items: Markdown files of kind "text" that the user writes in the
// library, each under a name no other text item has; and the attachments an
// item keeps beside its file.
//
// The package's own helpers of the same subject are in notes_internal.h.
#ifndef LUMBRA_LIBRARY_INGEST_NOTES_H_
#define LUMBRA_LIBRARY_INGEST_NOTES_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/ingest/ingest.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// A new note: its title, its Markdown body and the folders it goes into.
struct NoteOptions {
  std::string Title;
  std::string Body;
  std::vector<std::string> Folders;
};

// The longest title line of a note, in characters.
inline constexpr int kNoteTitleLimit = 80;
// The longest stem of a note's or a quote's file name, in characters.
inline constexpr int kFileStemLimit = 60;

// One line of title: white space runs (line breaks too) made one space, "#"
// at the end dropped, trimmed, "*", "_" and "`" dropped at both ends (and
// trimmed again); past 80 characters cut to 80, trimmed, with "…".
std::string NoteTitleLine(std::string_view text);

// A file name for a note or quote: ":" becomes "-", each run of the
// characters \ / : * ? " < > | and U+0000-U+001F one space, trimmed, white
// space runs one space, leading dots dropped (and trimmed again), past 60
// characters cut to 60 and trimmed; "Note" when nothing is left; ".md"
// appended.
std::string NoteFileName(std::string_view name);

// Makes the note: title line ("Untitled" when empty), a free name, its
// Markdown in the file NoteFileName, ingested as a managed text item with
// that name, the source application "Lumbra" and the folders.
core::Result<Item> NewNote(Library& lib, const core::Context& ctx,
                           const NoteOptions& note);

// Writes bytes as the attachment `name` of the item: the name must be one
// plain file name ("attachment %q: %w" with core::ErrInvalidRequest
// otherwise, nothing written), the item's folder must exist ("item %s: %w"
// with core::ErrNotFound). The file is written whole into the item's
// attachments folder (made with mode 0755), one writer per item at a time.
core::Result<void> WriteAttachment(const Library& lib, std::string_view id,
                                   std::string_view name,
                                   std::string_view bytes);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_NOTES_H_
