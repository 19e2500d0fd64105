// The library package's own helpers beside merge.h, for its files only.
#ifndef LUMBRA_LIBRARY_INGEST_MERGE_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_MERGE_INTERNAL_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "library/ingest/merge.h"

namespace lumbra::library {

// The JSON object of a report.
core::Json mergeReportJSON(const MergeReport& report);

// The note after merging `add` into `old`, and whether it changed: `add`
// trimmed; nothing changes when that is empty or `old` contains it; a blank
// `old` becomes it; otherwise `old` without trailing line breaks and spaces,
// an empty line and it.
std::pair<std::string, bool> mergeNote(std::string_view old,
                                       std::string_view add);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_MERGE_INTERNAL_H_
