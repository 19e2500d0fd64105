// The small operations every reader of an HTML tree shares: walking the
// elements, reading and changing attributes, collecting text.
#ifndef LUMBRA_HTML_TREE_H_
#define LUMBRA_HTML_TREE_H_

#include <functional>
#include <string>
#include <string_view>

#include "html/node.h"

namespace lumbra::html {

// Calls visit for every element under node (node included) depth first in
// document order; when visit answers false the element's children are
// skipped. Other nodes are passed through to their children without a call.
void Walk(Node* node, const std::function<bool(Node*)>& visit);
void Walk(const Node* node, const std::function<bool(const Node*)>& visit);

// Visits every node under node (node included) in document order: enter
// before a node's children (answering false skips them), leave after them,
// for each node whose children were entered.
void Traverse(const Node* node, const std::function<bool(const Node*)>& enter,
              const std::function<void(const Node*)>& leave);

// The value of the first attribute without namespace whose key equals key
// ignoring case; empty when none.
std::string_view Attr(const Node* node, std::string_view key);

// True when the node has an attribute without namespace of that key.
bool HasAttr(const Node* node, std::string_view key);

// Sets the value of the first such attribute, or appends a new one without
// namespace.
void SetAttr(Node* node, std::string_view key, std::string_view value);

// Removes every attribute without namespace whose key equals key ignoring
// case; the others keep their order.
void DelAttr(Node* node, std::string_view key);

// The text of every text node under node (node included), in document order,
// with nothing added between them.
std::string TextOf(const Node* node);

// True when the class attribute holds name as a whole word.
bool HasClass(const Node* node, std::string_view name);

}  // namespace lumbra::html

#endif  // LUMBRA_HTML_TREE_H_
