// Scheduled library backups.
#include "domain/library.h"
#include "jobs/scheduler.h"

namespace lumbra::domain {

void Library::newBackups() { registerUnavailable("library.fullbackup"); }

void Library::scheduleBackups(const core::Context&) {}

}  // namespace lumbra::domain
