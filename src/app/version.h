// The application's version.
#ifndef LUMBRA_APP_VERSION_H_
#define LUMBRA_APP_VERSION_H_

#include <string_view>

namespace lumbra::app {

// The version of this build, as "0.1.0".
std::string_view Version();

}  // namespace lumbra::app

#endif  // LUMBRA_APP_VERSION_H_
