#include "search/text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <vector>

#include "core/utf8.h"
#include "search/runes.h"
#include "textcut/script.h"

namespace lumbra::search {

std::string NormalizeText(std::string_view text) {
  std::string valid = core::ToValidUTF8(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) return lowerText(valid);
  icu::UnicodeString normal =
      nfkc->normalize(icu::UnicodeString::fromUTF8(valid), status);
  if (U_FAILURE(status)) return lowerText(valid);
  std::string out;
  normal.toUTF8String(out);
  return lowerText(out);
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
