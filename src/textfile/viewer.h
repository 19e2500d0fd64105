// Small rules of the text viewer.
#ifndef LUMBRA_TEXTFILE_VIEWER_H_
#define LUMBRA_TEXTFILE_VIEWER_H_

#include <string>
#include <string_view>

namespace lumbra::textfile {

// The text with every CR LF replaced by LF.
std::string LF(std::string_view text);

// False for the data formats the viewer shows without highlights ("csv",
// "tsv", "json", "json5", "jsonc", "geojson", "webmanifest", "svg", "svgz",
// in any case, with or without a leading dot); true for every other extension.
bool Highlightable(std::string_view ext);

}  // namespace lumbra::textfile

#endif  // LUMBRA_TEXTFILE_VIEWER_H_
