#include "jobs/errors.h"

namespace lumbra::jobs {

const core::Error ErrNoSuchJob = core::Error::Sentinel("jobs: no such job");
const core::Error ErrInvalidJob = core::Error::Sentinel("jobs: invalid job");
const core::Error ErrClosed = core::Error::Sentinel("jobs: the scheduler is closed");

namespace internal {
const core::Error ErrSchedulerClosed = core::Error::Sentinel("the scheduler closed");
const core::Error ErrUserCancel = core::Error::Sentinel("cancelled by the user");
}  // namespace internal

}  // namespace lumbra::jobs
