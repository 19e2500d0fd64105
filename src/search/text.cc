#include "search/text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

#include "core/utf8.h"
#include "search/runes.h"
#include "textcut/script.h"

namespace lumbra::search {

namespace {

// Texts are normalised in pieces of about this many bytes: the conversion
// works on 32-bit lengths, and the pieces bound the memory it takes.
constexpr size_t kPiece = size_t{1} << 20;

// The length of the first piece of a valid UTF-8 text: about kPiece bytes,
// ending before a character that normalisation never joins to the ones
// before it, so that the pieces normalise as the whole would.
size_t pieceLength(std::string_view text, const icu::Normalizer2& nfkc) {
  if (text.size() <= kPiece) return text.size();
  size_t at = kPiece;
  while (at < text.size() &&
         (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
    ++at;
  }
  // A run of joining marks this long is no real text; cut it anyway.
  const size_t last = std::min(text.size(), 2 * kPiece);
  while (at < last) {
    size_t n = 0;
    char32_t r = core::DecodeRune(text.substr(at), &n);
    if (nfkc.hasBoundaryBefore(static_cast<UChar32>(r))) return at;
    at += n;
  }
  return at;
}

}  // namespace

std::string NormalizeText(std::string_view text) {
  std::string valid = core::ToValidUTF8(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) return lowerText(valid);
  std::string out;
  out.reserve(valid.size());
  std::string_view rest = valid;
  while (!rest.empty()) {
    size_t n = pieceLength(rest, *nfkc);
    std::string_view piece = rest.substr(0, n);
    rest.remove_prefix(n);
    icu::UnicodeString normal =
        nfkc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(
                            piece.data(), static_cast<int32_t>(piece.size()))),
                        status);
    if (U_FAILURE(status)) return lowerText(valid);
    std::string part;
    normal.toUTF8String(part);
    out.append(lowerText(part));
  }
  return out;
}

bool IsCJK(char32_t r) { return textcut::IsCJKRune(r); }

std::string SegmentBigrams(std::string_view text) {
  std::string normal = NormalizeText(text);
  std::string out;
  out.reserve(normal.size() * 2);
  std::vector<std::string_view> run;  // the pending CJK characters
  auto flush = [&] {
    if (run.empty()) return;
    out.push_back(' ');
    for (size_t i = 0; i + 1 < run.size(); ++i) {
      out.append(run[i]).append(run[i + 1]).push_back(' ');
    }
    out.append(run.back()).push_back(' ');
    run.clear();
  };
  std::string_view rest = normal;
  while (!rest.empty()) {
    size_t n = 0;
    char32_t r = core::DecodeRune(rest, &n);
    std::string_view ch = rest.substr(0, n);
    if (IsCJK(r)) {
      run.push_back(ch);
    } else {
      flush();
      out.append(ch);
    }
    rest.remove_prefix(n);
  }
  flush();
  return out;
}

}  // namespace lumbra::search
