#include <cstdlib>

#include "core/utf8.h"
#include "textanchor/chars.h"
#include "textanchor/text.h"

namespace lumbra::textanchor {
namespace {

// The searches give up after this many occurrences of the quote or prefix.
constexpr int kMaxOccurrences = 2000;
// Context a quote-less match needs on each side, in characters (exclusive).
constexpr size_t kMinBetweenContext = 5;
// Room past the quote's and suffix's length in which the suffix is looked for.
constexpr size_t kBetweenSlack = 200;

// How many bytes of context agree around text[from, to): the end of prefix
// against the bytes before, the start of suffix against the bytes after.
size_t ContextScore(std::string_view text, size_t from, size_t to,
                    std::string_view prefix, std::string_view suffix) {
  size_t before = 0;
  while (before < prefix.size() && before < from &&
         prefix[prefix.size() - 1 - before] == text[from - 1 - before]) {
    ++before;
  }
  size_t after = 0;
  while (after < suffix.size() && to + after < text.size() &&
         suffix[after] == text[to + after]) {
    ++after;
  }
  return before + after;
}

// |at - c|, where c may be -1.
uint64_t Distance(size_t at, int64_t c) {
  int64_t d = static_cast<int64_t>(at) - c;
  return static_cast<uint64_t>(d < 0 ? -d : d);
}

// The text between an occurrence of prefix and the next nearby suffix, for a
// quote that was edited away; the candidate nearest to c wins.
std::optional<Range> Between(std::string_view text, std::string_view quote,
                             std::string_view prefix, std::string_view suffix,
                             int64_t c) {
  if (core::RuneCount(prefix) <= kMinBetweenContext ||
      core::RuneCount(suffix) <= kMinBetweenContext) {
    return std::nullopt;
  }
  std::optional<Range> best;
  uint64_t best_distance = 0;
  size_t from = 0;
  for (int n = 0; n < kMaxOccurrences; ++n) {
    size_t occ = text.find(prefix, from);
    if (occ == std::string_view::npos) break;
    from = occ + CharLen(text, occ);

    size_t start = occ + prefix.size();
    size_t window_end =
        std::min(text.size(), start + 2 * quote.size() + suffix.size() + kBetweenSlack);
    size_t found = text.substr(start, window_end - start).find(suffix);
    if (found == std::string_view::npos || found == 0) continue;
    if (AllSpace(text.substr(start, found))) continue;
    uint64_t distance = Distance(start, c);
    if (!best || distance < best_distance) {
      best = Range{start, start + found};
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace

std::optional<Range> Text::Locate(std::string_view quote, std::string_view prefix,
                                  std::string_view suffix, int64_t start,
                                  int64_t /*end*/) const {
  if (quote.empty()) return std::nullopt;
  std::string_view text = text_;
  const size_t full = prefix.size() + suffix.size();
  const int64_t c = ByteAt(start);

  // Unchanged around the stored position: take it as it is.
  if (c != -1) {
    size_t at = static_cast<size_t>(c);
    if (text.substr(at).starts_with(quote) &&
        ContextScore(text, at, at + quote.size(), prefix, suffix) == full) {
      return Range{at, at + quote.size()};
    }
  }

  std::optional<size_t> best;
  size_t best_score = 0;
  uint64_t best_distance = 0;
  size_t from = 0;
  for (int n = 0; n < kMaxOccurrences; ++n) {
    size_t occ = text.find(quote, from);
    if (occ == std::string_view::npos) break;
    // Occurrences may overlap: go on one character further.
    from = occ + CharLen(text, occ);

    size_t score = ContextScore(text, occ, occ + quote.size(), prefix, suffix);
    uint64_t distance = c == -1 ? occ : Distance(occ, c);
    if (!best || score > best_score || (score == best_score && distance < best_distance)) {
      best = occ;
      best_score = score;
      best_distance = distance;
    }
  }

  if (!best || 2 * best_score < full) {
    if (std::optional<Range> r = Between(text, quote, prefix, suffix, c)) return r;
  }
  if (best) return Range{*best, *best + quote.size()};
  return std::nullopt;
}

}  // namespace lumbra::textanchor
