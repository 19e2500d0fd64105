// The raw tables of a font file, as FreeType reads it (TrueType, OpenType,
// collections, WOFF and WOFF2).
#ifndef LUMBRA_PLATFORM_FONTS_H_
#define LUMBRA_PLATFORM_FONTS_H_

#include <map>
#include <string>

#include "core/error.h"

namespace lumbra::platform {

// Each sfnt table of the font file's first font, by its four-character tag
// ("head", "cmap", ...), with a copy of its bytes. Errors: "font: bad path"
// for an empty path, "font: the system does not read it" for a file FreeType
// does not take as a font (or cannot open), "font: no tables" for a font
// without sfnt tables (a Type 1 font).
core::Result<std::map<std::string, std::string>> FontTables(
    const std::string& path);

}  // namespace lumbra::platform

#endif  // LUMBRA_PLATFORM_FONTS_H_
