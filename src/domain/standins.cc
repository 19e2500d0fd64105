// The steps of Open whose services are not in this build: their job kinds
// are registered with executors that fail "unavailable"; their automation
// tasks end at once.
#include "domain/library.h"
#include "jobs/scheduler.h"
#include "library/manager/executors.h"

namespace lumbra::domain {

// Without a model hub client there is nothing to reset on settings changes.
void Library::watchHubSettings() {}

// Model licence terms: no gated model in this build.
void Library::openLicences() {}

void Library::registerModelDownload() { registerUnavailable("model.download"); }

void Library::openLinkTools() { registerUnavailable("linktools.install"); }

void Library::openFormats() { registerUnavailable("formats.fetch"); }

void Library::newTools() { registerUnavailable("plugins.run"); }

void Library::watchFormats() {}

void Library::newPlugins() {}

void Library::keepLinkToolsFresh(const core::Context&) {}

void Library::watchGhostscript(const core::Context&) {}

}  // namespace lumbra::domain
