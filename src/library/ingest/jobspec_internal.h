// The library package's own helpers beside jobspec.h, for its files only.
#ifndef LUMBRA_LIBRARY_INGEST_JOBSPEC_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_JOBSPEC_INTERNAL_H_

#include "library/ingest/jobspec.h"

namespace lumbra::library {

// The JSON records of the parameters, keys in the order above; the options'
// keys in IngestOptions' order but for "origin" and "moveSource", which come
// before "noFollow" as in the jobs stored so far.
core::Json ingestParamsJSON(const IngestParams& p);

core::Json thumbParamsJSON(const ThumbParams& p);

// The error's text; "" for none.
std::string errString(const std::optional<core::Error>& err);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_JOBSPEC_INTERNAL_H_
