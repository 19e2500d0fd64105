// The write funnel's inputs: the flags of a change, the database write it
// runs, and the sidecar texts it asks for after the write.
#ifndef LUMBRA_LIBRARY_CHANGE_H_
#define LUMBRA_LIBRARY_CHANGE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::library {

// The flags of change(), a bit set.
// A change of items; no effect of its own: the ids the write returns decide
// which item sidecars are rewritten.
inline constexpr unsigned changeItems = 1;
// Rewrite folders.json and announce "folders".
inline constexpr unsigned changeFolders = 2;
// Rewrite tags.json and announce "tags".
inline constexpr unsigned changeTags = 4;
// Announce the changed item ids as "suggestions" instead of "items".
inline constexpr unsigned changeSuggestions = 8;
// The "tags" announcement carries Made = true: tags were created.
inline constexpr unsigned changeTagsMade = 16;
// Rewrite smart-folders.json and announce "smart".
inline constexpr unsigned changeSmartFile = 32;

// The database write of a change: it returns the ids of the items whose
// item.json must be written again (repeats allowed), or its failure. It runs
// under the library's mutex on the caller's thread and must not call change.
using WriteFunc = std::function<core::Result<std::vector<std::string>>()>;

// The sidecar files of a library as its database holds them now: the whole
// text of each file (indented JSON with a final line feed, see
// core::EncodeJSONFile), built on the writer connection. The funnel calls
// them under the library's mutex, one at a time, and writes the files itself.
class Sidecars {
 public:
  virtual ~Sidecars() = default;
  // The text of folders.json: {"version", "folders", "locks"}.
  virtual core::Result<std::string> Folders(const core::Context& ctx) = 0;
  // The text of tags.json: {"version", "groups", "tags"}.
  virtual core::Result<std::string> Tags(const core::Context& ctx) = 0;
  // The text of items/<id>/item.json, or nullopt when the item is no longer
  // in the database (its sidecar is then skipped with success).
  virtual core::Result<std::optional<std::string>> Item(
      const core::Context& ctx, std::string_view id) = 0;
};

// The most item sidecars written at once during a change.
inline constexpr int kSidecarWriters = 16;
// The most remembered sidecars retried by one change (or one Resync).
inline constexpr size_t kResyncBatch = 200;

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CHANGE_H_
