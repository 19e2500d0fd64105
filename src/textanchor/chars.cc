#include "textanchor/chars.h"

#include <algorithm>

#include "core/strings.h"
#include "core/utf8.h"

namespace lumbra::textanchor {
namespace {

bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }


}  // namespace

size_t Snap(std::string_view text, int64_t offset) {
  size_t at = static_cast<size_t>(
      std::clamp<int64_t>(offset, 0, static_cast<int64_t>(text.size())));
  while (at > 0 && at < text.size() && Continuation(text[at])) --at;
  return at;
}

size_t CharLen(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  size_t len;
  core::DecodeRune(text.substr(at), &len);
  return len;
}

size_t CharsBack(std::string_view text, size_t at, size_t n) {
  for (; n > 0 && at > 0; --n) {
    // The start of the last character before `at`: back over at most three
    // continuation bytes, kept only when it decodes to exactly that span.
    size_t start = at - 1;
    while (start > 0 && at - start < 4 && Continuation(text[start])) --start;
    if (CharLen(text, start) != at - start) start = at - 1;
    at = start;
  }
  return at;
}

size_t CharsForward(std::string_view text, size_t at, size_t n) {
  for (; n > 0 && at < text.size(); --n) at += CharLen(text, at);
  return at;
}

std::pair<size_t, size_t> Selection(std::string_view text, int64_t from, int64_t to) {
  size_t a = Snap(text, from);
  size_t b = Snap(text, to);
  return {std::min(a, b), std::max(a, b)};
}

Anchor AnchorAt(std::string_view text, size_t from, size_t to, int64_t start) {
  Anchor a;
  a.quote = std::string(text.substr(from, to - from));
  size_t before = CharsBack(text, from, kContextChars);
  a.prefix = std::string(text.substr(before, from - before));
  size_t after = CharsForward(text, to, kContextChars);
  a.suffix = std::string(text.substr(to, after - to));
  a.start = start;
  a.end = start + static_cast<int64_t>(core::RuneCount(a.quote));
  return a;
}

bool AllSpace(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t r = core::DecodeRune(s.substr(i), &len);
    if (!core::IsSpaceRune(r)) return false;
    i += len;
  }
  return true;
}

}  // namespace lumbra::textanchor
