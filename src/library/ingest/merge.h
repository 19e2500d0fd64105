// Merging into an item: when something comes in that the library already
// holds, its folders, tags and note are added to the existing item instead
// of making a second one, and an item in the Trash comes back.
//
// The package's own helpers of the same subject are in merge_internal.h.
#ifndef LUMBRA_LIBRARY_INGEST_MERGE_H_
#define LUMBRA_LIBRARY_INGEST_MERGE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"

namespace lumbra::library {

class Library;
struct IngestOptions;

// What a merge changed; every JSON key is left out when empty or false.
struct MergeReport {
  std::vector<std::string> Tags;     // "tags": names newly accepted
  std::vector<std::string> Folders;  // "folders": ids the item newly joined
  bool Note = false;                 // "note": the note was extended
  bool Restored = false;             // "restored": it came out of the Trash
  bool Archived = false;             // "archived": it is (and stays) archived
  bool Locked = false;  // "locked": hidden by a folder lock; nothing done

  // True when tags or folders were added, the note changed or the item was
  // restored.
  bool Changed() const {
    return !Tags.empty() || !Folders.empty() || Note || Restored;
  }

  bool operator==(const MergeReport&) const = default;
};

// One item as the file manager's mirror of the library shows it.
struct MirrorItem {
  std::string ID;
  std::string Name;
  std::string Ext;
  std::string Path;                  // the absolute path of the item's file
  std::vector<std::string> Folders;  // the folders that hold it

  bool operator==(const MirrorItem&) const = default;
};

// The items out of the Trash and not archived, in row order, each with its
// file and its folders (in membership row order), read on the connection
// chosen for the context. Left out: linked items while the library is not
// trusted, items whose file path is the placeholder, and stored items
// without a relative path. Failures: "mirror items", "mirror folders".
core::Result<std::vector<MirrorItem>> MirrorItems(const Library& lib,
                                                  const core::Context& ctx);

// Merges the options' folders, tags (with TagSource) and note into the item
// and takes it out of the Trash. An item behind a folder lock that is not
// open (for an agent: not open to agents) is left alone and gives {Locked}.
// Folders that do not exist, and for an agent those a lock hides, are
// dropped. Tags are made inside the merge's transaction. After the change
// the automatic tags of the added folders are applied; the report is
// returned with any error. Transaction failures: "merge into <id>: %w".
core::Result<MergeReport> MergeInto(Library& lib, const core::Context& ctx,
                                    std::string_view id, bool for_agent,
                                    const IngestOptions& opts,
                                    MergeReport* partial = nullptr);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_MERGE_H_
