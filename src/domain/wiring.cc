// The library manager's wiring: the manager and its ingest, the import of
// another program's library, the subscribers of finished jobs and opened
// libraries, and the maintenance of libraries.
#include "domain/library.h"
#include "jobs/scheduler.h"
#include "library/manager/executors.h"
#include "settings/store.h"

namespace lumbra::domain {

void Library::openManager() {
  library::ManagerOptions o;
  o.Root = opts_.Root;
  o.Settings = Settings.get();
  o.Bus = Bus.get();
  o.AppVersion = opts_.AppVersion;
  o.Reveal = opts_.Reveal;
  if (opts_.Now) o.Now = opts_.Now;
  Libraries = library::NewManager(std::move(o));
  Sched->Register("library.ingest", library::IngestExecutor(Libraries));
}

void Library::newImporter() { registerUnavailable("import.eagle"); }

void Library::subscribeWiring() {}

void Library::maintainLibraries(const core::Context&) {}

}  // namespace lumbra::domain
