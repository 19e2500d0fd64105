// The library as AI agents, plugins and the local API see it: every folder
// and item hidden by a folder password reads as if it did not exist. Hidden
// items and folders are not found, listings, searches and counts leave them
// out, and tags used only by hidden items vanish while the others' counts
// drop the hidden uses. Each call takes one Access snapshot at its start
// and answers from it; a lock or unlock shows in the next call.
#ifndef LUMBRA_LIBRARY_DERIVED_AGENT_VIEWS_H_
#define LUMBRA_LIBRARY_DERIVED_AGENT_VIEWS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/catalogue/folders.h"
#include "library/catalogue/listing.h"
#include "library/catalogue/query.h"
#include "library/derived/search.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// One page of items for an agent's search or listing request.
struct AgentPageRequest {
  Query Scope;       // narrows the items; its limit and offset are ignored
  std::string Text;  // filter words and free words; may be empty
  int64_t Offset = 0;
  int64_t Limit = 0;
  int64_t Max = 0;  // the deepest position a search may reach
  // A text's meaning vector, asked for when the text has free words.
  std::function<core::Result<std::vector<float>>(const core::Context&,
                                                 std::string_view)>
      Vector;
};

struct AgentPage {
  std::vector<library::Item> Items;  // a listing's page
  std::vector<SearchHit> Hits;       // a search's page
  int64_t Total = 0;                 // the listing's count or search's total
  bool Capped = false;               // the search stopped at its limit
  bool Search = false;               // answered by a search (free words)
  std::string Free;                  // the free words
  bool Meaning = false;              // a meaning vector was obtained
};

// The query with its HideFolders replaced by the hidden folders.
core::Result<Query> ForAgents(const Library& lib, const core::Context& ctx,
                              Query q);

// The item; a hidden one gives "item %s: %w" (core::ErrNotFound).
core::Result<Item> AgentItem(const Library& lib, const core::Context& ctx,
                             std::string_view id);

// An item the user picked in the application's own dialog for a plugin run
// is read without the lock rule; any other like AgentItem. Only the
// application's own dialogs may pass picked true: no request from the local
// API, MCP or a plugin sets it.
core::Result<Item> AgentItemPicked(const Library& lib,
                                   const core::Context& ctx,
                                   std::string_view id, bool picked);

// The hits whose item is not hidden, in order; the list as given without
// any password; none when the lock index cannot be read.
std::vector<SearchHit> AgentHits(const Library& lib, const core::Context& ctx,
                                 std::vector<SearchHit> hits);

// The view counts without the hidden items.
core::Result<Counts> AgentCounts(const Library& lib, const core::Context& ctx);

// The tags with their counts: a tag whose every row lies on hidden items is
// left out, the others' counts drop their accepted, live, hidden rows.
// Failures: "tags".
core::Result<std::vector<Tag>> AgentTags(const Library& lib,
                                         const core::Context& ctx);

// The folder; a hidden one gives "folder %s: %w" (core::ErrNotFound).
core::Result<Folder> AgentFolder(const Library& lib, const core::Context& ctx,
                                 std::string_view id);

// The first visible child of the parent (empty: the top level) whose
// trimmed name equals the cleaned name ignoring case, with true; false when
// there is none. Failures: "folders".
core::Result<std::pair<Folder, bool>> AgentChildFolder(
    const Library& lib, const core::Context& ctx, std::string_view parent_id,
    std::string_view name);

// The visible child of that name under the folder's parent with true, or a
// new folder made from the record with false; decided finally under the
// write funnel, so callers racing on one name get one folder. A name that
// cleans to nothing or holds "/" gives "folder %q: a name without \"/\":
// %w" (core::ErrInvalidRequest); a hidden parent is not found.
core::Result<std::pair<Folder, bool>> CreateFolderOnce(
    Library& lib, const core::Context& ctx, const Folder& folder);

// One page of a listing (no free words) or of a search (free words) within
// the request's scope, without hidden items.
core::Result<AgentPage> AgentPageOf(Library& lib, const core::Context& ctx,
                                    const AgentPageRequest& req);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_AGENT_VIEWS_H_
