// The library package's own helpers beside names.h, for its files only.
#ifndef LUMBRA_LIBRARY_MODEL_NAMES_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_NAMES_INTERNAL_H_

#include <string>
#include <string_view>

#include "library/model/names.h"

namespace lumbra::library {

// True when CleanName would return the name unchanged; it accepts no name
// that cleaning would change, and lets clean names skip the character walk.
bool plainName(std::string_view name, int limit);

// CleanName of the name; when the cleaned name differs and reached the limit,
// logs "library: <noun> name of <bytes> bytes cut to <limit> characters".
// The noun ("library", "folder", "item" ...) is also the word of that line.
std::string cleanNameLogged(std::string_view noun, std::string_view name,
                            int limit);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_NAMES_INTERNAL_H_
