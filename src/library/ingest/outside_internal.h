// The library package's own helpers beside outside.h, for its files only.
#ifndef LUMBRA_LIBRARY_INGEST_OUTSIDE_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_OUTSIDE_INTERNAL_H_

#include <string>

#include "library/ingest/outside.h"

namespace lumbra::library {

// The user's home folder, cleaned: $HOME when it is absolute; "" when it is
// not known.
std::string userHome();

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_OUTSIDE_INTERNAL_H_
