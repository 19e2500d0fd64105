// Where the program's resource files are (catalogues, notices of outside
// components).
#ifndef LUMBRA_I18N_RESOURCES_H_
#define LUMBRA_I18N_RESOURCES_H_

#include <string>

namespace lumbra::i18n {

// The resources folder: $LUMBRA_RESOURCES when set (not in release builds);
// else "resources" beside the folder of the running program
// (<bin>/../resources) when it exists; else the source tree's "resources",
// for programs run from the build tree.
std::string ResourcesDir();

}  // namespace lumbra::i18n

#endif  // LUMBRA_I18N_RESOURCES_H_
