#include "search/parse.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "core/utf8.h"
#include "search/fields.h"
#include "search/filter_word.h"
#include "search/runes.h"
#include "search/terms.h"
#include "search/text.h"
#include "search/vocab.h"

namespace lumbra::search {
namespace {

// True when a run that yielded no term names a kind on its own ("video",
// "图片"): such a run is searched for when nothing else is.
bool isHintRun(const Term& run) {
  if (!run.CJK) return hintOf(run.Text).has_value();
  const auto stops = cjkStops();
  return std::any_of(stops.begin(), stops.end(), [&](const CJKStop& stop) {
    return !stop.hint.empty() && stop.phrase == run.Text;
  });
}

// The grams of a term: the overlapping character pairs of a CJK term of
// more than two characters, else the term itself.
std::vector<std::string> gramTexts(const Term& term) {
  if (term.CJK) {
    std::vector<std::string_view> chars = splitChars(term.Text);
    if (chars.size() > 2) {
      std::vector<std::string> out;
      for (size_t i = 0; i + 1 < chars.size(); ++i) {
        out.push_back(std::string(chars[i]).append(chars[i + 1]));
      }
      return out;
    }
  }
  return {term.Text};
}

}  // namespace

bool Parsed::prefixLast(size_t i) const {
  return i < Terms.size() && i + 1 == Terms.size() && !Terms[i].CJK &&
         !Lookup && Typing;
}

Parsed Parse(std::string_view text, core::Time /*now*/, std::string_view zone) {
  Parsed p;
  std::vector<std::string> free;
  for (std::string& word : Fields(text)) {
    if (!add(p.Filter, word, zone)) free.push_back(std::move(word));
  }
  for (const std::string& word : free) {
    if (!p.Text.empty()) p.Text.push_back(' ');
    p.Text.append(word);
  }
  p.Typing = !text.empty() && text.back() != ' ';

  std::vector<Term> fallback;
  std::unordered_set<std::string> seen;  // the texts of the kept terms
  for (const Term& run : words(NormalizeText(p.Text))) {
    std::vector<Term> terms = splitStop(run, p.Hints);
    if (terms.empty() && isHintRun(run)) fallback.push_back(run);
    for (Term& term : terms) {
      if (!term.CJK && core::RuneCount(term.Text) < 2) continue;
      if (seen.insert(term.Text).second) p.Terms.push_back(std::move(term));
    }
  }
  if (p.Terms.empty()) p.Terms = std::move(fallback);
  if (p.Terms.size() > 1) {
    std::erase_if(p.Terms, [](const Term& t) {
      return t.CJK && core::RuneCount(t.Text) == 1;
    });
  }
  p.Lookup = isLookup(p.Terms);

  for (Term& term : p.Terms) {
    std::vector<std::string> grams = gramTexts(term);
    const double weight = 1.0 / static_cast<double>(p.Terms.size()) /
                          static_cast<double>(grams.size());
    for (std::string& gram : grams) {
      term.Grams.push_back(Gram{.Text = std::move(gram), .Weight = weight});
    }
  }
  return p;
}

}  // namespace lumbra::search
