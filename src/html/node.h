// The HTML tree: documents, elements, text, comments and doctypes, owned by
// the Document they belong to. Nodes are linked to their parent and siblings,
// so that every walk over a tree runs in a loop, never by recursion: a page
// nested thousands of elements deep costs no stack.
#ifndef LUMBRA_HTML_NODE_H_
#define LUMBRA_HTML_NODE_H_

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace lumbra::html {

enum class NodeType { kDocument, kElement, kText, kComment, kDoctype };

// The namespace of an element, as the HTML parser places it.
enum class Namespace { kHTML, kSVG, kMathML };

struct Attribute {
  std::string ns;   // "" for none, else "xlink", "xml" or "xmlns"
  std::string key;  // the local name, lower-cased by the parser
  std::string val;
};

struct Node {
  NodeType type = NodeType::kElement;
  // An element's tag name as parsed (lower case, SVG names in their camel
  // case; unknown names kept); the text of a text or comment node; the
  // name of a doctype.
  std::string data;
  Namespace ns = Namespace::kHTML;
  std::vector<Attribute> attrs;
  Node* parent = nullptr;
  Node* first_child = nullptr;
  Node* last_child = nullptr;
  Node* prev = nullptr;
  Node* next = nullptr;

  bool IsElement() const { return type == NodeType::kElement; }
  // True for an element of the HTML namespace with the given tag name.
  bool Is(std::string_view tag) const {
    return type == NodeType::kElement && ns == Namespace::kHTML && data == tag;
  }
};

// Owns the nodes of one tree. Nodes keep their addresses for the life of the
// document; a node taken out of the tree stays owned until the document goes.
class Document {
 public:
  Document();
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The document node: the root of the tree.
  Node* Root() { return root_; }
  const Node* Root() const { return root_; }

  // A new node of this document, not yet in the tree.
  Node* NewNode(NodeType type, std::string data = {});

  // The number of nodes made, the detached ones included.
  size_t NodeCount() const { return nodes_.size(); }

 private:
  std::deque<Node> nodes_;
  Node* root_;
};

// True for the elements of the HTML namespace that take no content and no
// end tag (br, img, meta, ...).
bool IsVoidElement(std::string_view name);

// Appends child as the last child of parent; child must be detached.
void AppendChild(Node* parent, Node* child);

// Inserts child before ref, a child of parent; child must be detached.
void InsertBefore(Node* parent, Node* child, Node* ref);

// Takes node out of its parent, joining its siblings; its subtree stays with
// it.
void Detach(Node* node);

// A copy of the subtree under node (node included) made in doc, detached.
Node* CopyTree(Document& doc, const Node* node);

// A new document holding a copy of the tree of src.
Document CloneDocument(const Document& src);

// The next node after n in document order within the subtree of top (n's
// children first), or nullptr at the end. With skip_children, n's children
// are passed over.
const Node* NextInTree(const Node* n, const Node* top, bool skip_children = false);
Node* NextInTree(Node* n, const Node* top, bool skip_children = false);

}  // namespace lumbra::html

#endif  // LUMBRA_HTML_NODE_H_
