// A text prepared for placing many anchors: marks every 1024th character so
// that character positions and byte offsets convert with at most 1024
// characters of walking.
#ifndef LUMBRA_TEXTANCHOR_TEXT_H_
#define LUMBRA_TEXTANCHOR_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textanchor/anchor.h"

namespace lumbra::textanchor {

// A byte range of a text, from <= to.
struct Range {
  size_t from = 0;
  size_t to = 0;

  bool operator==(const Range&) const = default;
};

class Text {
 public:
  // Keeps a copy of the text and marks it.
  explicit Text(std::string text);

  // The text.
  const std::string& str() const { return text_; }

  // The same anchor as textanchor::Make(str(), from, to).
  Anchor Make(int64_t from, int64_t to) const;

  // The byte range of an anchor in the text, or nullopt when it is not found.
  // Prefers the stored start when the quote and its whole context stand there,
  // then the occurrence of the quote with the best context (nearest to the
  // stored start on ties), then the text between the stored prefix and suffix
  // when the quote is gone or poorly placed. `end` is not used.
  std::optional<Range> Locate(std::string_view quote, std::string_view prefix,
                              std::string_view suffix, int64_t start,
                              int64_t end) const;

  // The byte offset of the character at position pos; the text's length for
  // the position just past the last character; -1 for a negative position or
  // one further than that.
  int64_t ByteAt(int64_t pos) const;

  // The number of characters that start before the byte offset (clamped to
  // the text).
  int64_t Runes(int64_t offset) const;

 private:
  std::string text_;
  // Byte offsets of characters 0, 1024, 2048, ...; none for an empty text.
  std::vector<size_t> marks_;
};

// A marked text.
Text NewText(std::string text);

}  // namespace lumbra::textanchor

#endif  // LUMBRA_TEXTANCHOR_TEXT_H_
