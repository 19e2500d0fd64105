// The error values of the scheduler's operations, tested through core::Is.
#ifndef LUMBRA_JOBS_ERRORS_H_
#define LUMBRA_JOBS_ERRORS_H_

#include "core/error.h"

namespace lumbra::jobs {

// "jobs: no such job"
extern const core::Error ErrNoSuchJob;
// "jobs: invalid job"
extern const core::Error ErrInvalidJob;
// "jobs: the scheduler is closed"
extern const core::Error ErrClosed;

namespace internal {
// Why an attempt's context was cancelled: "the scheduler closed" by Close,
// "cancelled by the user" by Cancel.
extern const core::Error ErrSchedulerClosed;
extern const core::Error ErrUserCancel;
}  // namespace internal

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_ERRORS_H_
