// Recognition of SVG documents by their opening text.
#ifndef LUMBRA_SNIFF_SVG_H_
#define LUMBRA_SNIFF_SVG_H_

#include <cstddef>
#include <string_view>

namespace lumbra::sniff {

// How far into the data the SVG test looks for the start tag.
inline constexpr size_t kSVGWindow = 8192;

// True when the first kSVGWindow bytes of `head`, after an optional UTF-8
// byte-order mark, XML declarations, processing instructions, comments and a
// document type naming svg, begin with an <svg> or <svg:svg> start tag.
bool SVG(std::string_view head);

}  // namespace lumbra::sniff

#endif  // LUMBRA_SNIFF_SVG_H_
