// Mirroring a list of posts a browser extension reads on a social network
// into one folder: the records of "POST /v1/collect/sync" and the cleaning of
// the list folder's path.
#ifndef LUMBRA_API_LIST_SYNC_H_
#define LUMBRA_API_LIST_SYNC_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace lumbra::api {

inline constexpr size_t kMaxSyncItems = 50;
inline constexpr size_t kMaxSyncTags = 200;
inline constexpr size_t kMaxSyncPath = 4;
inline constexpr size_t kSyncNameChars = 120;
inline constexpr int64_t kMaxSyncBody = 16 << 20;

struct ListSyncItem {
  std::string URL;
  std::string Name;
  std::string Clip;  // the clip record as JSON text; "" when absent
  bool Video = false;
  std::string AddedAt;
};

struct ListSyncProgress {
  std::string State;
  int64_t Seen = 0;
  int64_t New = 0;
  std::string Message;
};

struct ListSyncRequest {
  std::string List, Title, Folder;
  std::vector<std::string> Path, Tags;
  std::vector<ListSyncItem> Items;
  std::optional<ListSyncProgress> Progress;
  bool Quiet = false;
  std::string Origin;  // "extension" for a browser extension; never read
};

// Reads a ListSyncRequest from its JSON object.
core::Result<ListSyncRequest> DecodeListSyncRequest(const core::Json& obj);

// One post's outcome: "new", "had", "added", "skipped" or "failed".
struct ListSyncResult {
  std::string URL, State, Item, Job, Error;
  bool Translated = false;
};

// What the application is told of a list's progress.
struct ListSyncStatus {
  std::string Library, List, Title;
  std::string State;
  int64_t Seen = 0, New = 0;
  std::string Message;
};

// A folder name of a list's path: "/" made the full-width solidus "／",
// runs of white space one blank, trimmed, cut to 120 characters.
std::string CleanListFolderName(std::string_view name);

}  // namespace lumbra::api

#endif  // LUMBRA_API_LIST_SYNC_H_
