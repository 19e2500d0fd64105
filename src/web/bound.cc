#include "web/bound.h"

#include "html/node.h"
#include "web/tokens.h"

namespace lumbra::web {
namespace {

// Elements whose end tag may be left out: the parser closes them when a
// sibling or their parent's end comes, so they never pile up.
bool EndTagOptional(std::string_view name) {
  static constexpr std::string_view kOptional[] = {
      "p",  "li",  "dt",    "dd",    "option", "optgroup", "tr",
      "td", "th",  "rb",    "rt",    "rtc",    "rp",       "tbody",
      "thead", "tfoot", "colgroup", "caption", "html", "head", "body"};
  for (std::string_view o : kOptional) {
    if (name == o) return true;
  }
  return false;
}

bool NeedsEndTag(const Token& t) {
  return !t.self_closing && !t.name.empty() && !html::IsVoidElement(t.name) &&
         !EndTagOptional(t.name);
}

}  // namespace

std::string_view CutUTF8(std::string_view s, size_t n) {
  if (n >= s.size()) return s;
  // Never keep a continuation byte's lead without the continuation: cut
  // before the byte at n when it continues a character.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

Bounded BoundHTML(std::string_view html) {
  Bounded out{html, false};
  if (html.size() > kMaxHTMLBytes) {
    out.html = CutUTF8(html, kMaxHTMLBytes);
    out.cut = true;
  }
  Tokenizer tokens(out.html);
  Token t;
  size_t count = 0;
  size_t open = 0;
  while (tokens.Next(t)) {
    if (t.type == TokenType::kEndTag) {
      if (open > 0 && NeedsEndTag(t)) --open;
      continue;
    }
    if (++count > kMaxHTMLTokens) {
      return {out.html.substr(0, t.begin), true};
    }
    if (t.type == TokenType::kStartTag && NeedsEndTag(t)) {
      if (open == kMaxOpenElements) return {out.html.substr(0, t.begin), true};
      ++open;
    }
  }
  return out;
}

std::string_view HeadOf(std::string_view html) {
  std::string_view text = CutUTF8(html, kHeadBytes);
  Tokenizer tokens(text);
  Token t;
  while (tokens.Next(t)) {
    if ((t.type == TokenType::kStartTag && t.name == "body") ||
        (t.type == TokenType::kEndTag && (t.name == "body" || t.name == "head"))) {
      return text.substr(0, t.begin);
    }
  }
  return text;
}

std::string_view CutAtTag(std::string_view html, size_t n) {
  std::string_view s = CutUTF8(html, n);
  size_t lt = s.rfind('<');
  if (lt != std::string_view::npos && lt > 0 && s.size() - lt <= 65'535) {
    return s.substr(0, lt);
  }
  return s;
}

}  // namespace lumbra::web
