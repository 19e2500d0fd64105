// Read-only measures of one library: the disk space it takes and where
// (Usage), and the work it holds for analysis (Holdings); and the saved web
// pages that background work walks through (WebIDs).
#ifndef LUMBRA_LIBRARY_UPKEEP_USAGE_H_
#define LUMBRA_LIBRARY_UPKEEP_USAGE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/kinds.h"

namespace lumbra::library {

class Library;

// Versions and the bytes of their files.
struct VersionCount {
  int64_t Count = 0;
  int64_t Bytes = 0;

  bool operator==(const VersionCount&) const = default;
};

// Where a library's bytes are.
struct Usage {
  // The files of managed items out of the Trash and those items'
  // attachments folders.
  int64_t Files = 0;
  // Managed version files other than an item's own file, of items out of
  // the Trash.
  int64_t Versions = 0;
  int64_t Thumbs = 0;  // the thumbs folder
  // The same three sums for the items in the Trash.
  int64_t Trash = 0;
  // The backup folder and the database files (kov.db*).
  int64_t Data = 0;
  // The versions of Versions that may be deleted to free space: not kept,
  // not labelled "original", of items out of the Trash.
  VersionCount Removable;

  int64_t Total() const { return Files + Versions + Thumbs + Trash + Data; }
  bool operator==(const Usage&) const = default;
};

// Usage with the failure that stopped it; the sums gathered until then come
// with it.
struct UsageResult {
  ::lumbra::library::Usage Usage;
  std::optional<core::Error> Err;
};

// Measures the library, reading through the background connection and
// walking its attachments folders, thumbs/ and backup/ (links not followed,
// unreadable entries skipped, a missing folder 0). The context is checked
// between item folders and during every walk; when it ends, the sums so far
// come with its error. Database failures: "usage: %w".
UsageResult MeasureUsage(Library& lib, const core::Context& ctx);

// What a library holds for analysis: items out of the Trash whose files are
// there (archived ones too).
struct Holdings {
  std::map<Kind, int64_t> Count;
  double AudioSeconds = 0;
  double VideoSeconds = 0;
  int64_t Pages = 0;      // of PDF items
  int64_t TextChars = 0;  // of the document and web texts

  bool operator==(const Holdings&) const = default;
};

// The library's holdings, on the reader. Failures: "holdings: %w".
core::Result<Holdings> HoldingsOf(Library& lib, const core::Context& ctx);

// Which saved web pages WebIDs lists.
struct WebFilter {
  bool NoCover = false;  // only those without a custom cover
  bool Present = false;  // only those whose file is not missing
};

// The ids of the managed web items out of the Trash and not archived, the
// latest added first. Failures: "saved links: %w".
core::Result<std::vector<std::string>> WebIDs(Library& lib,
                                              const core::Context& ctx,
                                              WebFilter filter);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_USAGE_H_
