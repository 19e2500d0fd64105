#include "web/article_text.h"

#include <algorithm>

#include "core/strings.h"
#include "html/parse.h"
#include "html/render.h"
#include "html/tree.h"
#include "textcut/tidy.h"
#include "web/bound.h"
#include "web/text.h"

namespace lumbra::web {
namespace {

bool RemovedElement(const html::Node* n) {
  std::string lower = core::ToLowerASCII(n->data);
  return OneOf(lower, {"script", "noscript", "iframe", "frame", "frameset", "object",
                       "embed", "applet", "template", "base", "meta", "link", "style",
                       "form", "input", "button", "textarea", "select", "option",
                       "title", "head"}) ||
         n->data == "portal" || n->data == "fencedframe" ||
         OneOf(lower, {"animate", "set", "animatetransform", "animatemotion",
                       "foreignobject", "handler", "listener"});
}

bool DroppedAttribute(std::string_view key) {
  return key.starts_with("on") ||
         OneOf(key, {"name", "nonce", "integrity", "http-equiv", "action", "formaction",
                     "srcdoc", "ping", "download", "form", "is"});
}

// The address as a browser reads its scheme: tabs and line breaks removed
// anywhere, controls and blanks trimmed from both ends, lower-cased.
std::string SchemeView(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  size_t b = 0, e = out.size();
  while (b < e && static_cast<unsigned char>(out[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(out[e - 1]) <= 0x20) --e;
  return core::ToLowerASCII(std::string_view(out).substr(b, e - b));
}

std::string SafeAddress(const html::Node* el, const std::string& value) {
  std::string v = SchemeView(value);
  if (v.starts_with("javascript:") || v.starts_with("vbscript:")) return "#";
  if (v.starts_with("data:")) {
    bool picture = el->Is("img") && v.starts_with("data:image/") &&
                   !v.starts_with("data:image/svg");
    if (!picture) return "#";
  }
  return value;
}

void CleanAttributes(html::Node* el) {
  std::vector<html::Attribute> kept;
  kept.reserve(el->attrs.size());
  for (html::Attribute& a : el->attrs) {
    // Namespaced attributes (xlink:href) count by their local name.
    std::string key = core::ToLowerASCII(a.key);
    if (key == "id") {
      a.val = std::string(kArticleIDPrefix) + a.val;
    } else if (DroppedAttribute(key)) {
      continue;
    } else if (OneOf(key, {"href", "src", "poster", "cite", "data"})) {
      a.val = SafeAddress(el, a.val);
      if (key == "href" && a.val.size() > 1 && a.val[0] == '#') {
        a.val = "#" + std::string(kArticleIDPrefix) + a.val.substr(1);
      }
    }
    kept.push_back(std::move(a));
  }
  el->attrs = std::move(kept);
  if (el->Is("a")) {
    std::string_view href = html::Attr(el, "href");
    if (href.empty() || href[0] != '#') {
      html::SetAttr(el, "target", "_blank");
      html::SetAttr(el, "rel", "noopener noreferrer");
    }
  }
}

// Elements whose content PageText leaves out.
bool SkippedInText(std::string_view lower) {
  return OneOf(lower, {"svg", "head", "style", "iframe", "script", "noscript", "template"});
}

bool BreakInText(std::string_view lower) {
  return OneOf(lower, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "br", "li", "tr", "div",
                       "pre", "footer", "header", "article", "section", "blockquote"});
}

bool BlockForBlocks(const html::Node* n) {
  return OneOf(n->data, {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "li",
                         "blockquote", "pre", "figure", "figcaption", "section",
                         "article", "header", "footer", "table", "tr", "ul", "ol",
                         "dd", "dt"});
}

}  // namespace

void CleanTree(html::Node* root) {
  std::vector<html::Node*> removed;
  html::Node* n = root;
  while (n != nullptr) {
    bool skip = false;
    if (n != root && n->type == html::NodeType::kComment) {
      removed.push_back(n);
    } else if (n->IsElement()) {
      if (n != root && RemovedElement(n)) {
        removed.push_back(n);
        skip = true;
      } else {
        CleanAttributes(n);
      }
    }
    n = html::NextInTree(n, root, skip);
  }
  for (html::Node* r : removed) html::Detach(r);
}

std::string CleanArticle(std::string_view text) {
  auto doc = html::ParseFragment(text);
  if (!doc) return html::EscapeText(text);
  html::Node* container = doc->NewNode(html::NodeType::kElement, "div");
  while (html::Node* c = doc->Root()->first_child) {
    html::Detach(c);
    html::AppendChild(container, c);
  }
  CleanTree(container);
  // The container's own attributes were never set; only its children count.
  return html::RenderChildren(container);
}

std::string PageText(const html::Node* root) {
  std::string out;
  html::Traverse(
      root,
      [&](const html::Node* n) {
        if (n->type == html::NodeType::kText) {
          out += n->data;
          return false;
        }
        if (!n->IsElement()) return n->type == html::NodeType::kDocument;
        std::string lower = core::ToLowerASCII(n->data);
        if (SkippedInText(lower)) return false;
        if (BreakInText(lower)) out += '\n';
        return true;
      },
      [&](const html::Node* n) {
        if (n->IsElement() && BreakInText(core::ToLowerASCII(n->data))) out += '\n';
      });
  return textcut::Tidy(out);
}

std::string HTMLText(std::string_view text) {
  auto doc = html::ParseFragment(text);
  if (!doc) return {};
  return html::TextOf(doc->Root());
}

std::vector<std::string> ArticleBlocks(std::string_view text, size_t budget) {
  std::vector<std::string> blocks;
  auto doc = html::ParseFragment(text);
  if (!doc) return blocks;
  std::string current;
  size_t total = 0;
  auto flush = [&] {
    std::string block = Clean(current);
    current.clear();
    if (block.empty() || total >= budget) return;
    if (total + block.size() > budget) {
      block = std::string(CutUTF8(block, budget - total)) + "…";
    }
    total += block.size();
    blocks.push_back(std::move(block));
  };
  html::Traverse(
      doc->Root(),
      [&](const html::Node* n) {
        if (total >= budget) return false;
        if (n->type == html::NodeType::kText) {
          current += n->data;
          return false;
        }
        if (!n->IsElement()) return n->type == html::NodeType::kDocument;
        if (n->Is("br")) {
          current += ' ';
          return false;
        }
        if (OneOf(n->data, {"script", "style", "noscript", "template"})) return false;
        if (BlockForBlocks(n)) flush();
        return true;
      },
      [&](const html::Node* n) {
        if (n->IsElement() && BlockForBlocks(n)) flush();
      });
  flush();
  return blocks;
}

}  // namespace lumbra::web
