#include <unicode/uchar.h>

#include "core/utf8.h"
#include "textcut/runes.h"
#include "transcript/runes_internal.h"

namespace lumbra::transcript::internal {

std::u32string Decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  while (!s.empty()) {
    size_t len = 0;
    out.push_back(core::DecodeRune(s, &len));
    s.remove_prefix(len);
  }
  return out;
}

std::string Encode(std::u32string_view r) {
  std::string out;
  out.reserve(r.size());
  for (char32_t c : r) core::AppendUTF8(out, c);
  return out;
}

bool IsBlank(char32_t r) { return textcut::IsSpace(r); }

bool IsLetterOrDigit(char32_t r) {
  return textcut::IsLetter(r) || u_isdigit(UChar32(r));
}

bool IsUpper(char32_t r) { return u_isupper(UChar32(r)); }

char32_t Lower(char32_t r) { return char32_t(u_tolower(UChar32(r))); }

std::string LowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    size_t len = 0;
    core::AppendUTF8(out, Lower(core::DecodeRune(s, &len)));
    s.remove_prefix(len);
  }
  return out;
}

std::u32string_view TrimRunes(std::u32string_view r) {
  while (!r.empty() && IsBlank(r.front())) r.remove_prefix(1);
  while (!r.empty() && IsBlank(r.back())) r.remove_suffix(1);
  return r;
}

std::string Trim(std::string_view s) { return Encode(TrimRunes(Decode(s))); }

int CountLetters(std::u32string_view r) {
  int n = 0;
  for (char32_t c : r) n += IsLetterOrDigit(c) ? 1 : 0;
  return n;
}

}  // namespace lumbra::transcript::internal
