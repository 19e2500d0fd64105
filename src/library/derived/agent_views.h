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
#include <map>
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

// The tag of the name (TagByName); a tag whose every row lies on hidden
// items gives "tag %q: %w" (core::ErrNotFound). Its count is not adjusted.
core::Result<Tag> AgentTagByName(const Library& lib, const core::Context& ctx,
                                 std::string_view name);

// MergeTags without the hidden items: their links keep the merged tags, and
// a merged tag still held by a hidden item stays.
core::Result<void> AgentMergeTags(Library& lib, const core::Context& ctx,
                                  std::string_view target,
                                  const std::vector<std::string>& merged);

// The names trimmed, without empty ones and without a name whose lower case
// came before; the first spelling kept, in order.
std::vector<std::string> CleanTagNames(const std::vector<std::string>& names);

// What AgentTagIDs found: the tags' ids and stored names, and the cleaned
// names not found (missing, or used only by hidden items), each in the
// order of the names.
struct AgentTagMatch {
  std::vector<std::string> IDs;
  std::vector<std::string> Names;
  std::vector<std::string> Missing;

  bool operator==(const AgentTagMatch&) const = default;
};
core::Result<AgentTagMatch> AgentTagIDs(const Library& lib,
                                        const core::Context& ctx,
                                        const std::vector<std::string>& names);

// Each item's accepted tag names, by name ignoring case; items without any
// have no entry. Does not look at locks. Failures: "item tags".
core::Result<std::map<std::string, std::vector<std::string>>>
AcceptedTagNames(const Library& lib, const core::Context& ctx,
                 const std::vector<std::string>& item_ids);

// The folders with their counts, without hidden folders; with hidden items
// a folder's count is that of its visible items directly in it.
core::Result<std::vector<Folder>> AgentFolders(const Library& lib,
                                               const core::Context& ctx);

// The folder tree without hidden folders and their subtrees.
core::Result<std::vector<FolderNode>> AgentFolderTree(
    Library& lib, const core::Context& ctx);

// The names of the folder and its ancestors from the top level down,
// joined by "/"; at most 64 names (the lowest); "" for an unknown folder.
// Does not look at locks. Failures: "folder path <id>".
core::Result<std::string> FolderPath(const Library& lib,
                                     const core::Context& ctx,
                                     std::string_view id);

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
