#include "html/parse.h"

#include <gumbo.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumbra::html {
namespace {

struct OutputDeleter {
  const GumboOptions* options;
  void operator()(GumboOutput* out) const { gumbo_destroy_output(options, out); }
};

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The tag name of an element: the parser's name of a known tag, the name as
// written (lower-cased) of any other; SVG names take their standard case.
std::string TagName(const GumboElement& el) {
  if (el.tag_namespace == GUMBO_NAMESPACE_SVG) {
    GumboStringPiece piece = el.original_tag;
    gumbo_tag_from_original_text(&piece);
    if (const char* svg = gumbo_normalize_svg_tagname(&piece)) return svg;
  }
  if (el.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el.tag);
  GumboStringPiece piece = el.original_tag;
  gumbo_tag_from_original_text(&piece);
  if (piece.data == nullptr) return {};
  return ToLower(std::string_view(piece.data, piece.length));
}

Namespace NamespaceOf(GumboNamespaceEnum ns) {
  switch (ns) {
    case GUMBO_NAMESPACE_SVG:
      return Namespace::kSVG;
    case GUMBO_NAMESPACE_MATHML:
      return Namespace::kMathML;
    default:
      return Namespace::kHTML;
  }
}

std::string AttrNamespace(GumboAttributeNamespaceEnum ns) {
  switch (ns) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
      return "xlink";
    case GUMBO_ATTR_NAMESPACE_XML:
      return "xml";
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      return "xmlns";
    default:
      return {};
  }
}

// Our node for one of the parser's, without its children.
Node* Convert(Document& doc, const GumboNode* g) {
  switch (g->type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboElement& el = g->v.element;
      Node* n = doc.NewNode(NodeType::kElement, TagName(el));
      n->ns = NamespaceOf(el.tag_namespace);
      n->attrs.reserve(el.attributes.length);
      for (unsigned i = 0; i < el.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
        n->attrs.push_back({AttrNamespace(a->attr_namespace), a->name, a->value});
      }
      return n;
    }
    case GUMBO_NODE_COMMENT:
      return doc.NewNode(NodeType::kComment, g->v.text.text);
    case GUMBO_NODE_DOCUMENT:
      return nullptr;
    default:  // text, white space, CDATA
      return doc.NewNode(NodeType::kText, g->v.text.text);
  }
}

const GumboVector* ChildrenOf(const GumboNode* g) {
  if (g->type == GUMBO_NODE_ELEMENT || g->type == GUMBO_NODE_TEMPLATE) {
    return &g->v.element.children;
  }
  if (g->type == GUMBO_NODE_DOCUMENT) return &g->v.document.children;
  return nullptr;
}

// Copies the children of g under parent, with an explicit stack.
void CopyChildren(Document& doc, const GumboNode* g, Node* parent) {
  struct Frame {
    const GumboVector* children;
    unsigned next;
    Node* parent;
  };
  std::vector<Frame> stack;
  if (const GumboVector* kids = ChildrenOf(g)) stack.push_back({kids, 0, parent});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.children->length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(f.children->data[f.next++]);
    Node* n = Convert(doc, child);
    if (n == nullptr) continue;
    AppendChild(f.parent, n);
    if (const GumboVector* kids = ChildrenOf(child); kids && kids->length > 0) {
      stack.push_back({kids, 0, n});  // f is not used after this
    }
  }
}

GumboOptions Options() {
  GumboOptions options = kGumboDefaultOptions;
  // The parser's error records copy the stack of open elements; on deeply
  // nested pages they take gigabytes.
  options.max_errors = 0;
  return options;
}

}  // namespace

core::Result<Document> Parse(std::string_view text) {
  GumboOptions options = Options();
  std::unique_ptr<GumboOutput, OutputDeleter> out(
      gumbo_parse_with_options(&options, text.data(), text.size()),
      OutputDeleter{&options});
  if (out == nullptr || out->document == nullptr) {
    return core::Fail("html: the page could not be parsed");
  }
  Document doc;
  const GumboDocument& d = out->document->v.document;
  if (d.has_doctype) {
    AppendChild(doc.Root(), doc.NewNode(NodeType::kDoctype, d.name));
  }
  CopyChildren(doc, out->document, doc.Root());
  return doc;
}

core::Result<Document> ParseFragment(std::string_view text) {
  GumboOptions options = Options();
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  std::unique_ptr<GumboOutput, OutputDeleter> out(
      gumbo_parse_with_options(&options, text.data(), text.size()),
      OutputDeleter{&options});
  if (out == nullptr || out->root == nullptr) {
    return core::Fail("html: the fragment could not be parsed");
  }
  Document doc;
  // The parser holds the fragment's nodes under an html element of its own.
  CopyChildren(doc, out->root, doc.Root());
  return doc;
}

}  // namespace lumbra::html
