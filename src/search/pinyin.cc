#include "search/pinyin.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/strings.h"
#include "core/utf8.h"
#include "search/runes.h"

namespace lumbra::search {
namespace {

// Readings of Han characters through ICU's Han-Latin transliteration, which
// gives the most common Mandarin reading of each character with its tone
// marks. Building the transliterator loads a large rule set, so it is made
// once and every reading is remembered.
class Readings {
 public:
  static Readings& Get() {
    static Readings* readings = new Readings();  // lives until exit
    return *readings;
  }

  // The reading of r in lower-case ASCII letters, or "" when it has none.
  std::string Of(char32_t r) {
    std::lock_guard lock(mu_);
    auto it = cache_.find(r);
    if (it != cache_.end()) return it->second;
    std::string reading = Transliterate(r);
    cache_.emplace(r, reading);
    return reading;
  }

 private:
  Readings() {
    UErrorCode status = U_ZERO_ERROR;
    han_latin_.reset(icu::Transliterator::createInstance(
        "Han-Latin", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) han_latin_.reset();
    status = U_ZERO_ERROR;
    nfd_ = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) nfd_ = nullptr;
  }

  // The reading with tone marks dropped and ü written "v", as typed on a
  // Latin keyboard; "" unless it is made of ASCII letters alone.
  std::string Transliterate(char32_t r) {
    if (han_latin_ == nullptr || nfd_ == nullptr) return "";
    icu::UnicodeString text(static_cast<UChar32>(r));
    han_latin_->transliterate(text);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString parts = nfd_->normalize(text, status);
    if (U_FAILURE(status)) return "";
    std::string out;
    for (int32_t i = 0; i < parts.length(); i = parts.moveIndex32(i, 1)) {
      UChar32 c = u_tolower(parts.char32At(i));
      if (c == 0x0308 && !out.empty() && out.back() == 'u') {
        out.back() = 'v';  // the diaeresis of ü
      } else if (u_charType(c) == U_NON_SPACING_MARK) {
        continue;  // a tone mark
      } else if (c >= 'a' && c <= 'z') {
        out.push_back(static_cast<char>(c));
      } else if (c != ' ') {
        return "";  // no reading: the character came back as it was
      }
    }
    return out;
  }

  std::mutex mu_;
  std::unique_ptr<icu::Transliterator> han_latin_;  // null without ICU's data
  const icu::Normalizer2* nfd_ = nullptr;           // owned by ICU
  std::unordered_map<char32_t, std::string> cache_;
};

}  // namespace

std::string Pinyin(std::string_view name) {
  std::string lower = lowerText(name);
  std::string full;
  std::string initials;
  bool read = false;
  std::string_view rest = lower;
  while (!rest.empty()) {
    size_t n = 0;
    char32_t r = core::DecodeRune(rest, &n);
    std::string_view ch = rest.substr(0, n);
    rest.remove_prefix(n);
    if (isHan(r)) {
      std::string reading = Readings::Get().Of(r);
      if (!reading.empty()) {
        full.append(reading);
        initials.push_back(reading.front());
        read = true;
        continue;
      }
    }
    if (isUnicodeLetter(r) || isUnicodeDigit(r)) {
      full.append(ch);
      initials.append(ch);
    }
  }
  if (!read) return "";
  return full + " " + initials;
}

bool NameMatches(std::string_view name, std::string_view key,
                 std::string_view query) {
  std::string q = lowerText(core::TrimSpace(query));
  if (q.empty()) return true;
  if (lowerText(name).find(q) != std::string::npos) return true;
  size_t space = key.find(' ');
  std::string_view full = key.substr(0, space);
  std::string_view initials = space == std::string_view::npos
                                  ? std::string_view()
                                  : key.substr(space + 1);
  std::erase(q, ' ');
  if (!full.empty() && full.find(q) != std::string_view::npos) return true;
  return !initials.empty() && initials.starts_with(q);
}

}  // namespace lumbra::search
