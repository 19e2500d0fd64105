#include "web/tokens.h"

namespace lumbra::web {
namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char LowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsRawText(std::string_view name) {
  static constexpr std::string_view kRaw[] = {
      "script", "style", "title", "textarea", "xmp", "iframe", "noembed",
      "noframes", "plaintext"};
  for (std::string_view r : kRaw) {
    if (name == r) return true;
  }
  return false;
}

}  // namespace

// The offset of the end tag that closes the raw text starting at from, or
// the end of the text.
size_t Tokenizer::RawTextEnd(size_t from) const {
  if (raw_ == "plaintext") return text_.size();
  for (size_t i = text_.find("</", from); i != std::string_view::npos;
       i = text_.find("</", i + 1)) {
    size_t n = raw_.size();
    if (i + 2 + n > text_.size()) break;
    bool same = true;
    for (size_t k = 0; k < n && same; ++k) same = LowerASCII(text_[i + 2 + k]) == raw_[k];
    if (!same) continue;
    if (i + 2 + n == text_.size()) return i;
    char after = text_[i + 2 + n];
    if (IsHTMLSpace(after) || after == '/' || after == '>') return i;
  }
  return text_.size();
}

bool Tokenizer::ReadTag(Token& token, size_t lt) {
  size_t i = lt + 1;
  bool end_tag = false;
  if (text_[i] == '/') {
    end_tag = true;
    ++i;
  }
  size_t name_begin = i;
  while (i < text_.size() && !IsHTMLSpace(text_[i]) && text_[i] != '/' &&
         text_[i] != '>') {
    ++i;
  }
  token.name.clear();
  for (size_t k = name_begin; k < i; ++k) token.name += LowerASCII(text_[k]);
  token.self_closing = false;
  // Attributes: quoted values may hold ">".
  while (i < text_.size()) {
    char c = text_[i];
    if (c == '>') {
      ++i;
      break;
    }
    if (c == '/') {
      token.self_closing = i + 1 < text_.size() && text_[i + 1] == '>';
      ++i;
      continue;
    }
    if (c == '=') {
      ++i;
      while (i < text_.size() && IsHTMLSpace(text_[i])) ++i;
      if (i < text_.size() && (text_[i] == '"' || text_[i] == '\'')) {
        size_t close = text_.find(text_[i], i + 1);
        i = close == std::string_view::npos ? text_.size() : close + 1;
      }
      continue;
    }
    ++i;
  }
  token.type = end_tag ? TokenType::kEndTag : TokenType::kStartTag;
  token.begin = lt;
  token.end = i;
  pos_ = i;
  if (!end_tag && IsRawText(token.name) && !token.self_closing) raw_ = token.name;
  return true;
}

bool Tokenizer::Next(Token& token) {
  if (pos_ >= text_.size()) return false;
  if (!raw_.empty()) {
    size_t end = RawTextEnd(pos_);
    raw_.clear();
    if (end > pos_) {
      token = Token{TokenType::kText, pos_, end, {}, false};
      pos_ = end;
      return true;
    }
  }
  size_t start = pos_;
  size_t i = pos_;
  while (true) {
    size_t lt = text_.find('<', i);
    if (lt == std::string_view::npos || lt + 1 >= text_.size()) {
      token = Token{TokenType::kText, start, text_.size(), {}, false};
      pos_ = text_.size();
      return true;
    }
    char c = text_[lt + 1];
    bool markup = IsLetter(c) || c == '!' || c == '?' ||
                  (c == '/' && lt + 2 < text_.size() && IsLetter(text_[lt + 2]));
    if (!markup) {
      i = lt + 1;
      continue;
    }
    if (lt > start) {  // the text before the markup first
      token = Token{TokenType::kText, start, lt, {}, false};
      pos_ = lt;
      return true;
    }
    if (c == '!' || c == '?') {
      size_t end;
      TokenType type = TokenType::kComment;
      if (text_.substr(lt, 4) == "<!--") {
        size_t close = text_.find("-->", lt + 4);
        end = close == std::string_view::npos ? text_.size() : close + 3;
      } else {
        size_t close = text_.find('>', lt + 2);
        end = close == std::string_view::npos ? text_.size() : close + 1;
        std::string_view head = text_.substr(lt + 2, 7);
        bool doctype = head.size() == 7;
        for (size_t k = 0; k < head.size() && doctype; ++k) {
          doctype = LowerASCII(head[k]) == "doctype"[k];
        }
        if (doctype) type = TokenType::kDoctype;
      }
      token = Token{type, lt, end, {}, false};
      pos_ = end;
      return true;
    }
    return ReadTag(token, lt);
  }
}

}  // namespace lumbra::web
