#include "search/terms.h"

#include "core/utf8.h"
#include "search/runes.h"
#include "search/text.h"
#include "search/vocab.h"

namespace lumbra::search {
namespace {

// The pieces of s between the occurrences of sep, without empty ones.
std::vector<std::string> splitAt(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    size_t at = s.find(sep, from);
    std::string_view piece =
        s.substr(from, at == std::string_view::npos ? at : at - from);
    if (!piece.empty()) out.emplace_back(piece);
    if (at == std::string_view::npos) break;
    from = at + sep.size();
  }
  return out;
}

}  // namespace

std::vector<Term> words(std::string_view normal) {
  std::vector<Term> out;
  Term run;
  auto close = [&] {
    if (run.Text.empty()) return;
    out.push_back(std::move(run));
    run = Term{};
  };
  while (!normal.empty()) {
    size_t n = 0;
    char32_t r = core::DecodeRune(normal, &n);
    std::string_view ch = normal.substr(0, n);
    normal.remove_prefix(n);
    if (IsCJK(r)) {
      if (!run.CJK) close();
      run.CJK = true;
      run.Text.append(ch);
    } else if (isLetter(r) || isDigit(r)) {
      if (run.CJK) close();
      run.Text.append(ch);
    } else {
      close();
    }
  }
  close();
  return out;
}

std::vector<Term> splitStop(const Term& run,
                            std::map<std::string, bool>& hints) {
  if (!run.CJK) {
    if (std::optional<std::string_view> hint = hintOf(run.Text)) {
      if (!hint->empty()) hints[std::string(*hint)] = true;
      return {};
    }
    if (isStopWord(run.Text)) return {};
    return {run};
  }
  std::vector<std::string> pieces = {run.Text};
  for (const CJKStop& stop : cjkStops()) {
    std::vector<std::string> next;
    for (const std::string& piece : pieces) {
      if (piece.find(stop.phrase) == std::string::npos) {
        next.push_back(piece);
        continue;
      }
      if (!stop.hint.empty()) hints[std::string(stop.hint)] = true;
      for (std::string& part : splitAt(piece, stop.phrase))
        next.push_back(std::move(part));
    }
    pieces = std::move(next);
  }
  std::vector<Term> out;
  for (const std::string& piece : pieces) {
    for (std::string& text : splitBetween(piece)) {
      out.push_back(Term{.Text = std::move(text), .CJK = true});
    }
  }
  return out;
}

std::vector<std::string> splitBetween(std::string_view piece) {
  for (std::string_view join : cjkJoins()) {
    size_t at = piece.find(join);
    if (at == std::string_view::npos) continue;
    std::string_view before = piece.substr(0, at);
    std::string_view after = piece.substr(at + join.size());
    if (core::RuneCount(before) < 2 || core::RuneCount(after) < 2) continue;
    std::vector<std::string> out = splitBetween(before);
    for (std::string& part : splitBetween(after))
      out.push_back(std::move(part));
    return out;
  }
  return {std::string(piece)};
}

bool isLookup(const std::vector<Term>& terms) {
  if (terms.empty()) return false;
  for (const Term& term : terms) {
    bool digit = false;
    bool letter = false;
    size_t chars = 0;
    std::string_view rest = term.Text;
    while (!rest.empty()) {
      size_t n = 0;
      char32_t r = core::DecodeRune(rest, &n);
      rest.remove_prefix(n);
      digit = digit || isDigit(r);
      letter = letter || isLetter(r);
      ++chars;
    }
    if (!digit || !(letter || chars >= 4)) return false;
  }
  return true;
}

}  // namespace lumbra::search
