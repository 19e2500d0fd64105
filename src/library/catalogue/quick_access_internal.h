// The library package's own helpers beside quick_access.h, for its files only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_QUICK_ACCESS_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_QUICK_ACCESS_INTERNAL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/catalogue/quick_access.h"

namespace lumbra::library {

// The quick access entries of the Eagle libraries imported into this one,
// the most recently updated import first: their folders and smart folders
// by the import's mappings, their tags by name (TagByName); entries that map
// to nothing are skipped, each (kind, id) once. A stored state that does not
// decode gives nothing; any read failure gives fewer entries.
std::vector<Pin> eaglePins(Library& lib, const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_QUICK_ACCESS_INTERNAL_H_
