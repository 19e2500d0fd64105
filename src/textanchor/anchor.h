// Anchors of highlights: the quoted words with some context around them and
// their position, so that a highlight can be found again after its text has
// changed a little.
#ifndef LUMBRA_TEXTANCHOR_ANCHOR_H_
#define LUMBRA_TEXTANCHOR_ANCHOR_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace lumbra::textanchor {

// Byte offsets index a text's UTF-8 bytes; positions count its characters
// (code points) from the start.
struct Anchor {
  std::string quote;   // the selected text
  std::string prefix;  // at most kContextChars characters right before it
  std::string suffix;  // at most kContextChars characters right after it
  int64_t start = 0;   // position of the quote's first character
  int64_t end = 0;     // start plus the quote's number of characters

  bool operator==(const Anchor&) const = default;
};

// The characters of context kept on each side of a quote.
inline constexpr size_t kContextChars = 32;

// The anchor of the bytes between from and to (in either order), each clamped
// to the text and moved back to the start of the character it falls in.
Anchor Make(std::string_view text, int64_t from, int64_t to);

}  // namespace lumbra::textanchor

#endif  // LUMBRA_TEXTANCHOR_ANCHOR_H_
