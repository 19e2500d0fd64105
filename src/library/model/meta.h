// The library folder's metadata file "kov-library.json", the names of
// library folders, and the whole-file writes of the library's JSON files.
//
// The package's own helpers of the same subject are in meta_internal.h.
#ifndef LUMBRA_LIBRARY_MODEL_META_H_
#define LUMBRA_LIBRARY_MODEL_META_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/timeutil.h"

namespace lumbra::library {

// The extension of a library folder's name.
inline constexpr std::string_view kLibraryExt = ".lumbralib";
// The metadata file inside a library folder.
inline constexpr std::string_view kMetaFile = "kov-library.json";
// The largest metadata file read.
inline constexpr int64_t kMetaLimit = 65536;
// The folder layout this program writes; a larger one is refused.
inline constexpr int64_t kLayoutSchema = 1;

// Where the file of a new item is kept: "managed" (copied into items/<id>/)
// or "linked" (left where it is, its absolute path kept).
using Storage = std::string;
inline constexpr std::string_view kManaged = "managed";
inline constexpr std::string_view kLinked = "linked";

// The content of kov-library.json, keys in this order.
struct Meta {
  int64_t Schema = 0;        // "schema": the folder layout, 1
  std::string ID;            // "id": a ULID usable as one path element
  std::string Name;          // "name": at most 255 characters after cleaning
  core::Time CreatedAt{};    // "createdAt": UTC, whole milliseconds
  std::string AppVersion;    // "appVersion", left out when empty
  library::Storage Storage;  // "storage": the default storage of new items

  bool operator==(const Meta&) const = default;
};

// The metadata of the library folder `dir`, read (at most 64 KiB, no link
// followed) and checked without opening anything. Errors: "library: %s is
// not a Lumbra library: %w" (core::ErrNotFound) without the file; "library:
// %s: bad kov-library.json: %w" (core::ErrInvalidRequest) when it does not
// decode or has no id; "library: %s is from a newer Lumbra (layout %d): %w"
// (core::ErrNotSupported) above layout 1; other read failures as they come.
// A storage other than "linked" reads as "managed"; the name is cleaned.
core::Result<Meta> ReadMeta(std::string_view dir);

// True when the extension of the last path element (from its last "." on)
// is ".lumbralib" in any letter case.
bool IsLibraryName(std::string_view path);

// A library name without its extension and with surrounding white space
// trimmed; any other name unchanged.
std::string TrimLibraryExt(std::string_view name);

// True when any element of the cleaned path is a library name.
bool InLibraryFolder(std::string_view path);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_META_H_
