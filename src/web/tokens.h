// A small HTML tokenizer: enough of the HTML standard's tokenization to
// count a page's tokens and open elements, and to find its head, without
// building a tree.
#ifndef LUMBRA_WEB_TOKENS_H_
#define LUMBRA_WEB_TOKENS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace lumbra::web {

enum class TokenType { kText, kStartTag, kEndTag, kComment, kDoctype };

struct Token {
  TokenType type = TokenType::kText;
  size_t begin = 0;          // offset of its first byte
  size_t end = 0;            // offset just past it
  std::string name;          // a tag's name, lower-cased
  bool self_closing = false; // a start tag written "<x/>"
};

// Reads the tokens of an HTML text in order. The text of a script, style,
// title, textarea and the other raw-text elements is one text token up to
// its end tag.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  // The next token; false at the end of the text.
  bool Next(Token& token);

 private:
  bool ReadTag(Token& token, size_t lt);
  size_t RawTextEnd(size_t from) const;

  std::string_view text_;
  size_t pos_ = 0;
  std::string raw_;  // the raw-text element whose text comes next
};

// True for the HTML standard's white space: blank, tab, LF, FF, CR.
inline bool IsHTMLSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace lumbra::web

#endif  // LUMBRA_WEB_TOKENS_H_
