// The library's job executors over the manager's open libraries.
#ifndef LUMBRA_LIBRARY_MANAGER_EXECUTORS_H_
#define LUMBRA_LIBRARY_MANAGER_EXECUTORS_H_

#include <memory>

#include "jobs/executor.h"
#include "library/ingest/jobs_exec.h"
#include "library/manager/manager.h"

namespace lumbra::library {

// Finds an open library by id among the manager's (of every view); the
// manager is held weakly, so a finder outliving it finds nothing.
LibraryFinder FinderOf(const ManagerPtr& manager);

// IngestExecutor over the manager's open libraries.
std::shared_ptr<jobs::Executor> IngestExecutor(const ManagerPtr& manager);

// ThumbExecutor over the manager's open libraries.
std::shared_ptr<jobs::Executor> ThumbExecutor(
    const ManagerPtr& manager, std::shared_ptr<Thumbnailer> maker,
    LookPrintFunc look = {});

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MANAGER_EXECUTORS_H_
