// Keeping the process active while jobs run.
#include "domain/library.h"

namespace lumbra::domain {

void Library::holdWhileWorking() { holdActivity(); }

}  // namespace lumbra::domain
