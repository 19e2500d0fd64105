// Item: one item of a library, the record of an items row and of the "item"
// key of the item's sidecar item.json.
#ifndef LUMBRA_LIBRARY_MODEL_ITEM_H_
#define LUMBRA_LIBRARY_MODEL_ITEM_H_

#include <cstdint>
#include <optional>
#include <string>

#include "core/timeutil.h"
#include "library/model/meta.h"

namespace lumbra::library {

// An item; the zero time means unset. JSON keys are those of item.json.
struct Item {
  std::string ID;            // "id"
  std::string Kind;          // "kind": 'image', 'video', 'audio', 'pdf', ...
  std::string Ext;           // "ext": lower case, without the dot
  std::string MIME;          // "mime"
  std::string Name;          // "name": at most 1000 characters
  std::string FileName;      // "fileName"
  library::Storage Storage;  // "storage": 'managed' or 'linked'
  std::string RelPath;       // "relPath": managed file inside the item folder
  std::string AbsPath;       // "absPath": linked file's absolute path
  int64_t Size = 0;          // "size"
  std::string Hash;          // "hash"
  std::string Fingerprint;   // "fingerprint"
  int64_t Width = 0;         // "width"
  int64_t Height = 0;        // "height"
  double Duration = 0;       // "duration": seconds
  int64_t Pages = 0;         // "pages"
  int64_t Rating = 0;        // "rating": 0 to 5
  std::string Note;          // "note": at most 65,536 bytes
  std::string SourceURL;     // "sourceURL"
  std::string SourceApp;     // "sourceApp"
  core::Time FileCTime{};    // "fileCTime"
  core::Time FileMTime{};    // "fileMTime"
  core::Time AddedAt{};      // "addedAt"
  core::Time UpdatedAt{};    // "updatedAt"
  core::Time DeletedAt{};    // "deletedAt": in the Trash since
  core::Time PinnedAt{};     // "pinnedAt"
  std::string Cover;         // "cover": custom thumbnail file name
  std::string Live;          // "live": Live Photo motion file
  std::string LiveID;        // "liveID"
  double LiveDuration = 0;   // "liveDuration"
  core::Time OriginalAddedAt{};  // "originalAddedAt"
  core::Time ArchivedAt{};       // "archivedAt"
  std::string StackID;           // "stackId"
  int64_t StackPos = 0;          // "stackPos"
  std::string PrimaryColor;      // not in JSON
  std::string ThumbState;  // not in JSON: 'pending', 'ready', 'failed', 'none'
  std::string ThumbExt;    // not in JSON
  int64_t ThumbW = 0;      // not in JSON
  int64_t ThumbH = 0;      // not in JSON
  std::string AIState;     // not in JSON
  bool Missing = false;    // not in JSON
  std::string TagsText;    // not in JSON
  int64_t Rid = 0;         // not in JSON: the row key that never changes

  // The item is in the Trash.
  bool InTrash() const { return DeletedAt != core::Time{}; }
  // The item is archived.
  bool Archived() const { return ArchivedAt != core::Time{}; }
  // The item is in a stack.
  bool Stacked() const { return !StackID.empty(); }

  bool operator==(const Item&) const = default;
};

// The user-editable fields of one item; an absent field stays as it is.
struct ItemPatch {
  std::optional<std::string> Name;
  std::optional<int64_t> Rating;
  std::optional<std::string> Note;
  std::optional<std::string> SourceURL;
  std::optional<std::string> SourceApp;
};

// What a probe or a viewer learnt of an item's media.
struct Media {
  int64_t Width = 0;
  int64_t Height = 0;
  double Duration = 0;  // seconds
  int64_t Pages = 0;
};

// The result of making a thumbnail.
struct Thumb {
  std::string State;  // 'pending', 'ready', 'failed' or 'none'
  std::string Ext;    // the thumbnail file's extension
  int64_t Width = 0;  // the thumbnail's size
  int64_t Height = 0;
  std::string PrimaryColor;
  int64_t SourceWidth = 0;  // the picture the thumbnail was made from
  int64_t SourceHeight = 0;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_ITEM_H_
