#include "search/terms.h"

#include <algorithm>
#include <span>
#include <utility>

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
    } else if (isUnicodeLetter(r) || isUnicodeDigit(r)) {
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
  // Worked on character positions with the places of every conjunction found
  // once, and with a list of ranges in place of recursion, so that a long
  // piece ("红色和红色和…") takes neither deep stacks nor quadratic time.
  std::vector<std::string_view> chars = splitChars(piece);
  std::span<const std::string_view> joins = cjkJoins();
  std::vector<std::vector<std::string_view>> join_chars;
  std::vector<std::vector<size_t>> places(joins.size());
  for (std::string_view join : joins) join_chars.push_back(splitChars(join));
  for (size_t i = 0; i < chars.size(); ++i) {
    for (size_t j = 0; j < joins.size(); ++j) {
      const std::vector<std::string_view>& jc = join_chars[j];
      if (!jc.empty() && i + jc.size() <= chars.size() &&
          std::equal(jc.begin(), jc.end(), chars.begin() + i)) {
        places[j].push_back(i);
      }
    }
  }
  auto text = [&](size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out.append(chars[i]);
    return out;
  };

  std::vector<std::string> out;
  // Ranges [from, to) of characters still to split, the next one last.
  std::vector<std::pair<size_t, size_t>> todo = {{0, chars.size()}};
  while (!todo.empty()) {
    auto [from, to] = todo.back();
    todo.pop_back();
    bool split = false;
    for (size_t j = 0; j < joins.size() && !split; ++j) {
      // The first occurrence of the conjunction within the range.
      auto at = std::lower_bound(places[j].begin(), places[j].end(), from);
      if (at == places[j].end()) continue;
      size_t end = *at + join_chars[j].size();
      if (end > to || *at - from < 2 || to - end < 2) continue;
      todo.emplace_back(end, to);
      todo.emplace_back(from, *at);
      split = true;
    }
    if (!split) out.push_back(text(from, to));
  }
  return out;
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
      digit = digit || isUnicodeDigit(r);
      letter = letter || isUnicodeLetter(r);
      ++chars;
    }
    if (!digit || !(letter || chars >= 4)) return false;
  }
  return true;
}

}  // namespace lumbra::search
