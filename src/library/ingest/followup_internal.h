// The library package's own helpers beside followup.h, for its files only.
#ifndef LUMBRA_LIBRARY_INGEST_FOLLOWUP_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_FOLLOWUP_INTERNAL_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/bus.h"
#include "jobs/records.h"
#include "library/ingest/followup.h"

namespace lumbra::library {

std::optional<IngestedItem> ingestedItem(const jobs::Job& job);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_FOLLOWUP_INTERNAL_H_
