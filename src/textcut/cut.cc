#include "textcut/cut.h"

#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include <memory>
#include <vector>

#include "core/strings.h"
#include "core/utf8.h"
#include "textcut/runes.h"
#include "textcut/script.h"

namespace lumbra::textcut {
namespace {

constexpr char32_t kEllipsis = U'\u2026';

// The first n code points of s (fewer when s is shorter); an invalid byte
// becomes U+FFFD.
std::u32string FirstRunes(std::string_view s, size_t n) {
  std::u32string out;
  for (size_t i = 0; i < s.size() && out.size() < n;) {
    size_t len;
    out.push_back(core::DecodeRune(s.substr(i), &len));
    i += len;
  }
  return out;
}

std::string ToUTF8(std::u32string_view runes) {
  std::string out;
  out.reserve(runes.size() * 3);
  for (char32_t r : runes) core::AppendUTF8(out, r);
  return out;
}

// "。", "！", "．" and "？" always end a sentence; ".", "!" and "?" only when
// no word character follows (so "3.5" and "e.g" go on).
bool SentenceEnd(std::u32string_view r, size_t i) {
  switch (r[i]) {
    case U'\u3002':
    case U'\uFF01':
    case U'\uFF0E':
    case U'\uFF1F':
      return true;
    case U'.':
    case U'!':
    case U'?':
      return i + 1 == r.size() || !IsWordRune(r[i + 1]);
    default:
      return false;
  }
}

// Closing marks that stay at the end of a cut text.
bool ClosingMark(char32_t r) {
  return r == U'"' || r == U')' || r == U'\u201D' || r == U'\uFF09' ||
         r == U'\u300D';
}

// Grapheme cluster boundaries of a run of code points, by character index.
class Graphemes {
 public:
  explicit Graphemes(std::u32string_view runes) {
    offsets_.reserve(runes.size() + 1);
    for (char32_t r : runes) {
      offsets_.push_back(static_cast<int32_t>(utf16_.size()));
      if (r > 0xFFFF) {
        utf16_.push_back(static_cast<char16_t>(U16_LEAD(r)));
        utf16_.push_back(static_cast<char16_t>(U16_TRAIL(r)));
      } else {
        utf16_.push_back(static_cast<char16_t>(r));
      }
    }
    offsets_.push_back(static_cast<int32_t>(utf16_.size()));
    UErrorCode status = U_ZERO_ERROR;
    iter_.reset(ubrk_open(UBRK_CHARACTER, "", utf16_.data(),
                          static_cast<int32_t>(utf16_.size()), &status));
    if (U_FAILURE(status)) iter_.reset();
  }

  // True when a cluster boundary lies before character i. Without the
  // break rules (missing ICU data) every character is its own cluster.
  bool At(size_t i) const {
    if (!iter_) return true;
    return ubrk_isBoundary(iter_.get(), offsets_[i]);
  }

 private:
  struct Closer {
    void operator()(UBreakIterator* p) const { ubrk_close(p); }
  };
  std::u16string utf16_;
  std::vector<int32_t> offsets_;
  std::unique_ptr<UBreakIterator, Closer> iter_;
};

}  // namespace

std::string Cut(std::string_view text, int unspaced_limit, int limit) {
  std::string_view trimmed = core::TrimSpace(text);
  bool unspaced = Unspaced(trimmed);
  if (unspaced) limit = unspaced_limit;
  // One character past the limit is enough to decide every rule below.
  std::u32string runes =
      FirstRunes(trimmed, limit <= 1 ? 0 : static_cast<size_t>(limit) + 1);
  if (limit <= 1 || runes.size() <= static_cast<size_t>(limit)) {
    // Whole, but as valid UTF-8 like every cut result.
    return core::ToValidUTF8(trimmed);
  }
  std::u32string_view r = runes;

  const size_t c = static_cast<size_t>(limit) - 1;
  const size_t h = static_cast<size_t>(limit) / 2;
  Graphemes clusters(r);

  // A sentence that ends in the second half is kept whole.
  // (h >= 1 here, so the loops below end.)
  for (size_t i = c; i >= h; --i) {
    if (SentenceEnd(r, i) && clusters.At(i + 1)) {
      return ToUTF8(r.substr(0, i + 1));
    }
  }

  // Otherwise cut at the last space in the second half, or else between two
  // words; a word longer than half the limit is cut inside.
  size_t e = c;
  if (!unspaced) {
    for (size_t i = c; i >= h; --i) {
      if (IsSpace(r[i])) {
        e = i;
        break;
      }
    }
  }
  if (e == c) {
    while (e > h && IsWordRune(r[e - 1]) && IsWordRune(r[e])) --e;
    if (e == h) e = c;
  }
  // Keep grapheme clusters whole: a letter keeps its marks and an emoji
  // sequence stays together. A cluster longer than half the limit is cut.
  size_t b = e;
  while (b > 0 && !clusters.At(b)) --b;
  if (b >= h) e = b;

  std::u32string_view kept = r.substr(0, e);
  while (!kept.empty()) {
    char32_t last = kept.back();
    if (!IsSpace(last) && !(IsPunct(last) && !ClosingMark(last))) break;
    kept.remove_suffix(1);
  }
  std::u32string out(kept);
  out.push_back(kEllipsis);
  return ToUTF8(out);
}

}  // namespace lumbra::textcut
