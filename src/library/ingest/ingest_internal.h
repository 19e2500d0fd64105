// The library package's own helpers beside ingest.h, for its files only.
#ifndef LUMBRA_LIBRARY_INGEST_INGEST_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_INGEST_INTERNAL_H_

#include "library/ingest/ingest.h"

namespace lumbra::library {

// Ingest with the file system calls of ops in place of the real ones.
core::Result<IngestResult> ingestWith(Library& lib, const core::Context& ctx,
                                      std::string_view path,
                                      const IngestOptions& opts,
                                      const DiskOps& ops);

// IngestMany with the file system calls of ops in place of the real ones.
std::vector<core::Result<IngestResult>> ingestManyWith(
    Library& lib, const core::Context& ctx,
    const std::vector<std::string>& paths, const IngestOptions& opts,
    const DiskOps& ops);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_INGEST_INTERNAL_H_
