// The library package's own helpers beside notes.h, for its files only.
#ifndef LUMBRA_LIBRARY_INGEST_NOTES_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_NOTES_INTERNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/ingest/ingest.h"
#include "library/model/item.h"
#include "library/ingest/notes.h"

namespace lumbra::library {

// The name when no text item out of the Trash has it, else the first of
// "name 2", "name 3", ... that none has. A failing query gives the name.
std::string freeTextName(const Library& lib, const core::Context& ctx,
                         std::string_view name);

// The Markdown of a note: "# " and the name, "\n\n", then the body trimmed
// and "\n" when it is not blank.
std::string noteMarkdown(std::string_view name, std::string_view body);

// Writes the Markdown under file_name (one plain file name, else
// core::ErrInvalidRequest) in a new temporary folder "kov-note-*" and
// ingests it with the options, managed, duplicates allowed and without
// Live Photo pairing; the temporary folder is removed afterwards.
core::Result<Item> ingestMarkdown(Library& lib, const core::Context& ctx,
                                  std::string_view file_name,
                                  std::string_view markdown,
                                  IngestOptions opts);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_NOTES_INTERNAL_H_
