#include "html/node.h"

#include <utility>

namespace lumbra::html {

Document::Document() { root_ = NewNode(NodeType::kDocument); }

Node* Document::NewNode(NodeType type, std::string data) {
  Node& n = nodes_.emplace_back();
  n.type = type;
  n.data = std::move(data);
  return &n;
}

bool IsVoidElement(std::string_view name) {
  static constexpr std::string_view kVoid[] = {
      "area",  "base",  "basefont", "bgsound", "br",    "col",
      "embed", "frame", "hr",       "img",     "input", "keygen",
      "link",  "meta",  "param",    "source",  "track", "wbr"};
  for (std::string_view v : kVoid) {
    if (name == v) return true;
  }
  return false;
}

void AppendChild(Node* parent, Node* child) {
  child->parent = parent;
  child->prev = parent->last_child;
  child->next = nullptr;
  if (parent->last_child != nullptr) {
    parent->last_child->next = child;
  } else {
    parent->first_child = child;
  }
  parent->last_child = child;
}

void InsertBefore(Node* parent, Node* child, Node* ref) {
  if (ref == nullptr) {
    AppendChild(parent, child);
    return;
  }
  child->parent = parent;
  child->next = ref;
  child->prev = ref->prev;
  if (ref->prev != nullptr) {
    ref->prev->next = child;
  } else {
    parent->first_child = child;
  }
  ref->prev = child;
}

void Detach(Node* node) {
  Node* parent = node->parent;
  if (parent == nullptr) return;
  if (node->prev != nullptr) {
    node->prev->next = node->next;
  } else {
    parent->first_child = node->next;
  }
  if (node->next != nullptr) {
    node->next->prev = node->prev;
  } else {
    parent->last_child = node->prev;
  }
  node->parent = node->prev = node->next = nullptr;
}

const Node* NextInTree(const Node* n, const Node* top, bool skip_children) {
  if (!skip_children && n->first_child != nullptr) return n->first_child;
  while (n != top) {
    if (n->next != nullptr) return n->next;
    n = n->parent;
    if (n == nullptr) return nullptr;
  }
  return nullptr;
}

Node* NextInTree(Node* n, const Node* top, bool skip_children) {
  return const_cast<Node*>(
      NextInTree(static_cast<const Node*>(n), top, skip_children));
}

namespace {

Node* CopyOne(Document& doc, const Node* n) {
  Node* c = doc.NewNode(n->type, n->data);
  c->ns = n->ns;
  c->attrs = n->attrs;
  return c;
}

}  // namespace

Node* CopyTree(Document& doc, const Node* node) {
  Node* top = CopyOne(doc, node);
  // Walks the source in document order, keeping the copy of the current
  // node's parent at hand.
  const Node* src = node->first_child;
  Node* dst_parent = top;
  while (src != nullptr) {
    Node* copy = CopyOne(doc, src);
    AppendChild(dst_parent, copy);
    if (src->first_child != nullptr) {
      src = src->first_child;
      dst_parent = copy;
      continue;
    }
    while (src != node && src->next == nullptr) {
      src = src->parent;
      dst_parent = dst_parent->parent;
    }
    if (src == node) break;
    src = src->next;
  }
  return top;
}

Document CloneDocument(const Document& src) {
  Document doc;
  const Node* root = src.Root();
  for (const Node* c = root->first_child; c != nullptr; c = c->next) {
    AppendChild(doc.Root(), CopyTree(doc, c));
  }
  return doc;
}

}  // namespace lumbra::html
