// Trees written back as HTML text after the HTML standard's serialisation
// algorithm.
#ifndef LUMBRA_HTML_RENDER_H_
#define LUMBRA_HTML_RENDER_H_

#include <string>

#include "html/node.h"

namespace lumbra::html {

// The HTML of node and its subtree (the outer HTML of an element; of a
// document, every child in turn). Text is escaped except inside the
// raw-text elements of the HTML namespace.
std::string Render(const Node* node);

// The HTML of node's children only.
std::string RenderChildren(const Node* node);

// Text escaped for an HTML text node: "&", "<", ">" and the no-break space.
std::string EscapeText(std::string_view text);

}  // namespace lumbra::html

#endif  // LUMBRA_HTML_RENDER_H_
