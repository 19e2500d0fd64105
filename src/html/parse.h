// HTML text parsed into a Document after the HTML standard's tree building.
// The parser's time grows with the square of the nesting depth: callers
// bound what they parse (web::BoundHTML) before handing it here.
#ifndef LUMBRA_HTML_PARSE_H_
#define LUMBRA_HTML_PARSE_H_

#include <string_view>

#include "core/error.h"
#include "html/node.h"

namespace lumbra::html {

// The document of a whole page. Fails only when the parser gives no tree.
core::Result<Document> Parse(std::string_view text);

// The nodes of an HTML fragment parsed in the context of a `div` element, as
// the children of the returned document's root.
core::Result<Document> ParseFragment(std::string_view text);

}  // namespace lumbra::html

#endif  // LUMBRA_HTML_PARSE_H_
