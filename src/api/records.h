// The item, folder and tag records of the API's answers, made from the
// library's own records.
#ifndef LUMBRA_API_RECORDS_H_
#define LUMBRA_API_RECORDS_H_

#include <string>
#include <vector>

#include "core/json.h"
#include "library/catalogue/folders.h"
#include "library/catalogue/listing.h"
#include "library/model/item.h"

namespace lumbra::api {

// An item: "id", "name", "kind", "ext", "mime", "size", "width", "height",
// "duration", "pages", "rating", "note", "sourceURL", "tags" (always, sorted
// as given), "color", "addedAt", "updatedAt", "trashed", "archived",
// "thumbnail" (only when ready), "file", "live"; empty values left out.
core::Json ToItem(const library::Item& item,
                  const std::vector<std::string>& tags);

// The folder tree: each folder's "id", "name", "color", "path" (names from
// the top joined by "/") and "children" (left out when none).
core::Json ToFolders(const std::vector<library::FolderNode>& nodes,
                     const std::string& parent_path = "");

// The text of obj's key in any letter case; "" when absent or not a text.
std::string TextField(const core::Json& obj, std::string_view key);

// A tag: "id", "name", "color", "count".
core::Json ToTag(const library::Tag& tag);

}  // namespace lumbra::api

#endif  // LUMBRA_API_RECORDS_H_
