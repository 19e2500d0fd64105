// The background jobs of the library store: bringing a file into a library
// ("library.ingest") and making an item's thumbnail ("library.thumb"). Their
// specs belong to the library through the owner "library:" + its id.
#ifndef LUMBRA_LIBRARY_INGEST_JOBSPEC_H_
#define LUMBRA_LIBRARY_INGEST_JOBSPEC_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "jobs/records.h"
#include "library/ingest/ingest.h"
#include "library/model/meta.h"

namespace lumbra::library {

inline constexpr std::string_view kIngestKind = "library.ingest";
inline constexpr std::string_view kThumbKind = "library.thumb";
// The owner of a library's jobs is this prefix followed by the library id.
inline constexpr std::string_view kOwnerPrefix = "library:";

// The parameters of "library.ingest": "library", "path", then the keys of
// the options (ingest.h) at the same level.
struct IngestParams : IngestOptions {
  std::string Library;  // "library": the library id
  std::string Path;     // "path": the file to bring in

  bool operator==(const IngestParams&) const = default;
};

// The parameters of "library.thumb".
struct ThumbParams {
  std::string Library;  // "library": the library id
  std::string Item;     // "item": the item id

  bool operator==(const ThumbParams&) const = default;
};

// The decoders jobs::Params uses (keys in any letter case).
core::Result<void> ReadParams(const core::Json& obj, IngestParams& out);
core::Result<void> ReadParams(const core::Json& obj, ThumbParams& out);

// The ingest job of the file `path` for the library: lane "io", priority 0,
// title "Import", idempotent, the scheduler's attempts, waiting for nothing;
// its parameters the compact JSON of IngestParams.
jobs::Spec IngestSpec(std::string_view library, std::string_view path,
                      const IngestOptions& options);

// The thumbnail job of an item: lane "thumb", priority 0, title "Thumbnail",
// idempotent; its parameters the compact JSON of ThumbParams.
jobs::Spec ThumbSpec(std::string_view library, std::string_view item);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_JOBSPEC_H_
