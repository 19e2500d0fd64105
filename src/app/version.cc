#include "app/version.h"

namespace lumbra::app {

std::string_view Version() { return LUMBRA_VERSION; }

}  // namespace lumbra::app
