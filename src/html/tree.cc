#include "html/tree.h"

#include <algorithm>

#include "core/strings.h"

namespace lumbra::html {

namespace {

template <typename N, typename Visit>
void WalkFrom(N* node, const Visit& visit) {
  N* n = node;
  while (n != nullptr) {
    bool descend = true;
    if (n->IsElement()) descend = visit(n);
    n = NextInTree(n, node, !descend);
  }
}

}  // namespace

void Walk(const Node* node, const std::function<bool(const Node*)>& visit) {
  WalkFrom(node, visit);
}

void Walk(Node* node, const std::function<bool(Node*)>& visit) { WalkFrom(node, visit); }

void Traverse(const Node* node, const std::function<bool(const Node*)>& enter,
              const std::function<void(const Node*)>& leave) {
  const Node* n = node;
  bool descend = enter(n);
  while (true) {
    if (descend && n->first_child != nullptr) {
      n = n->first_child;
      descend = enter(n);
      continue;
    }
    while (true) {
      if (descend) leave(n);
      if (n == node) return;
      if (n->next != nullptr) {
        n = n->next;
        descend = enter(n);
        break;
      }
      n = n->parent;
      descend = true;
    }
  }
}

std::string_view Attr(const Node* node, std::string_view key) {
  for (const Attribute& a : node->attrs) {
    if (a.ns.empty() && core::EqualFoldASCII(a.key, key)) return a.val;
  }
  return {};
}

bool HasAttr(const Node* node, std::string_view key) {
  return std::any_of(node->attrs.begin(), node->attrs.end(),
                     [&](const Attribute& a) {
                       return a.ns.empty() && core::EqualFoldASCII(a.key, key);
                     });
}

void SetAttr(Node* node, std::string_view key, std::string_view value) {
  for (Attribute& a : node->attrs) {
    if (a.ns.empty() && core::EqualFoldASCII(a.key, key)) {
      a.val = std::string(value);
      return;
    }
  }
  node->attrs.push_back({"", std::string(key), std::string(value)});
}

void DelAttr(Node* node, std::string_view key) {
  std::erase_if(node->attrs, [&](const Attribute& a) {
    return a.ns.empty() && core::EqualFoldASCII(a.key, key);
  });
}

std::string TextOf(const Node* node) {
  std::string out;
  for (const Node* n = node; n != nullptr; n = NextInTree(n, node)) {
    if (n->type == NodeType::kText) out += n->data;
  }
  return out;
}

bool HasClass(const Node* node, std::string_view name) {
  for (std::string_view word : core::Fields(Attr(node, "class"))) {
    if (word == name) return true;
  }
  return false;
}

}  // namespace lumbra::html
