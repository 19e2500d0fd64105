// The library package's own helpers beside stamp.h, for its files only.
#ifndef LUMBRA_LIBRARY_MODEL_STAMP_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_STAMP_INTERNAL_H_

#include <sys/stat.h>

#include <cstdint>

#include "core/error.h"
#include "core/json.h"
#include "library/model/stamp.h"

namespace lumbra::library {

// The JSON record of a stamp: {"dev", "ino", "size", "mod"}, "dev" and "ino"
// left out when 0.
core::Json stampJSON(const FileStamp& stamp);

// The stamp of a JSON record made by stampJSON; missing keys read as 0. A
// value that is no object, or a key of the wrong type, gives "file stamp:
// %w" (core::ErrInvalidRequest).
core::Result<FileStamp> stampFromJSON(const core::Json& json);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_STAMP_INTERNAL_H_
