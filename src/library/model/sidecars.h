// The builder of a library's sidecar texts, which the write funnel asks for
// after each change.
#ifndef LUMBRA_LIBRARY_MODEL_SIDECARS_H_
#define LUMBRA_LIBRARY_MODEL_SIDECARS_H_

#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::library {

// The organisation sidecars inside the library folder. A sidecar's key in
// the list of unwritten sidecars is its path inside the library folder.
inline constexpr std::string_view kFoldersKey = "folders.json";
inline constexpr std::string_view kTagsKey = "tags.json";
inline constexpr std::string_view kSmartKey = "smart-folders.json";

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

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_SIDECARS_H_
