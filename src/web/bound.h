// Bounds on the HTML text of a page before it is parsed, and the cuts that
// keep a cut page well formed enough to read.
#ifndef LUMBRA_WEB_BOUND_H_
#define LUMBRA_WEB_BOUND_H_

#include <cstddef>
#include <string_view>

namespace lumbra::web {

// The most bytes of a page that are parsed.
inline constexpr size_t kMaxHTMLBytes = 8 << 20;
// The most tokens (end tags not counted) of a page that are parsed.
inline constexpr size_t kMaxHTMLTokens = 250'000;
// The most elements a page may leave open at once: the parser's time grows
// with the square of the nesting depth.
inline constexpr size_t kMaxOpenElements = 2'000;
// How much of a page is searched for its head.
inline constexpr size_t kHeadBytes = 512 << 10;

struct Bounded {
  std::string_view html;  // a prefix of the page
  bool cut = false;       // true when it is shorter than the page
};

// The page bounded for parsing: at most kMaxHTMLBytes (never ending inside a
// UTF-8 character), cut before the token that passes kMaxHTMLTokens, and
// before the start tag that would leave more than kMaxOpenElements elements
// open (start tags that need an end tag, less their end tags).
Bounded BoundHTML(std::string_view html);

// The part of a page before its body: the text before the first "body" start
// or end tag or "head" end tag, within the first kHeadBytes.
std::string_view HeadOf(std::string_view html);

// At most n bytes of html, ending before a tag: cut at n (moved back to a
// UTF-8 character start), then before the last "<" when it lies within the
// last 65,535 bytes and is not the first byte.
std::string_view CutAtTag(std::string_view html, size_t n);

// The longest prefix of s of at most n bytes that does not end inside a UTF-8
// character.
std::string_view CutUTF8(std::string_view s, size_t n);

}  // namespace lumbra::web

#endif  // LUMBRA_WEB_BOUND_H_
