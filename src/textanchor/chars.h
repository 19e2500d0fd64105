// Character steps over UTF-8 text shared by the anchor code. An invalid byte
// counts as one character, as in core/utf8.h.
#ifndef LUMBRA_TEXTANCHOR_CHARS_H_
#define LUMBRA_TEXTANCHOR_CHARS_H_

#include <cstdint>
#include <string_view>
#include <utility>

#include "textanchor/anchor.h"

namespace lumbra::textanchor {

// The offset clamped to 0..size and moved back to the first byte of the
// character it falls in.
size_t Snap(std::string_view text, int64_t offset);

// The byte length of the character starting at text[at] (0 at the end).
size_t CharLen(std::string_view text, size_t at);

// The offset `n` characters back from `at` (stopping at 0).
size_t CharsBack(std::string_view text, size_t at, size_t n);

// The offset `n` characters forward from `at` (stopping at the end).
size_t CharsForward(std::string_view text, size_t at, size_t n);

// The snapped, ordered byte range of a selection.
std::pair<size_t, size_t> Selection(std::string_view text, int64_t from, int64_t to);

// The anchor of an ordered, snapped range whose first character is at
// position `start`.
Anchor AnchorAt(std::string_view text, size_t from, size_t to, int64_t start);

// True when the bytes hold nothing but white space.
bool AllSpace(std::string_view s);

}  // namespace lumbra::textanchor

#endif  // LUMBRA_TEXTANCHOR_CHARS_H_
