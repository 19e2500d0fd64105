#include "html/render.h"

#include <string_view>

namespace lumbra::html {
namespace {

bool IsVoid(const Node* n) {
  return n->ns == Namespace::kHTML && IsVoidElement(n->data);
}

// Text under these elements is written as it stands.
bool IsRawTextParent(const Node* n) {
  if (n == nullptr || !n->IsElement() || n->ns != Namespace::kHTML) return false;
  static constexpr std::string_view kRaw[] = {
      "style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext"};
  for (std::string_view r : kRaw) {
    if (n->data == r) return true;
  }
  return false;
}

void Escape(std::string& out, std::string_view s, bool attribute) {
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        if (attribute) {
          out += "&quot;";
        } else {
          out += c;
        }
        break;
      case '\xC2':
        if (i + 1 < s.size() && s[i + 1] == '\xA0') {
          out += "&nbsp;";
          ++i;
        } else {
          out += c;
        }
        break;
      default:
        out += c;
    }
  }
}

void OpenTag(std::string& out, const Node* n) {
  out += '<';
  out += n->data;
  for (const Attribute& a : n->attrs) {
    out += ' ';
    if (a.ns == "xmlns" && a.key == "xmlns") {
      out += "xmlns";
    } else {
      if (!a.ns.empty()) {
        out += a.ns;
        out += ':';
      }
      out += a.key;
    }
    out += "=\"";
    Escape(out, a.val, true);
    out += '"';
  }
  out += '>';
  // The parser drops one line break right after these start tags.
  if (n->ns == Namespace::kHTML &&
      (n->data == "pre" || n->data == "textarea" || n->data == "listing") &&
      n->first_child != nullptr && n->first_child->type == NodeType::kText &&
      n->first_child->data.starts_with('\n')) {
    out += '\n';
  }
}

// Writes what stands for n when it is entered; true when its children and
// end tag follow.
bool Enter(std::string& out, const Node* n) {
  switch (n->type) {
    case NodeType::kDocument:
      return true;
    case NodeType::kText:
      if (IsRawTextParent(n->parent)) {
        out += n->data;
      } else {
        Escape(out, n->data, false);
      }
      return false;
    case NodeType::kComment:
      out += "<!--";
      out += n->data;
      out += "-->";
      return false;
    case NodeType::kDoctype:
      out += "<!DOCTYPE ";
      out += n->data;
      out += '>';
      return false;
    case NodeType::kElement:
      OpenTag(out, n);
      return !IsVoid(n);
  }
  return false;
}

void Leave(std::string& out, const Node* n) {
  if (n->type != NodeType::kElement) return;
  out += "</";
  out += n->data;
  out += '>';
}

// Writes the subtree under top in document order without recursion; with
// children_only, top itself is left out.
void RenderTree(std::string& out, const Node* top, bool children_only) {
  const Node* n = top;
  bool descend = children_only ? true : Enter(out, top);
  while (true) {
    if (descend && n->first_child != nullptr) {
      n = n->first_child;
      descend = Enter(out, n);
      continue;
    }
    // n is done (it has no children or they were written): close it and go on.
    while (true) {
      if (descend && (n != top || !children_only)) Leave(out, n);
      if (n == top) return;
      if (n->next != nullptr) {
        n = n->next;
        descend = Enter(out, n);
        break;
      }
      n = n->parent;
      descend = true;
    }
  }
}

}  // namespace

std::string Render(const Node* node) {
  std::string out;
  RenderTree(out, node, false);
  return out;
}

std::string RenderChildren(const Node* node) {
  std::string out;
  RenderTree(out, node, true);
  return out;
}

std::string EscapeText(std::string_view text) {
  std::string out;
  Escape(out, text, false);
  return out;
}

}  // namespace lumbra::html
