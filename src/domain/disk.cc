// The disk watch and the sweeps of leftovers.
#include "domain/library.h"

namespace lumbra::domain {

void Library::newDisk() {}

void Library::watchDisk(const core::Context&) {}

}  // namespace lumbra::domain
