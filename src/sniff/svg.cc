#include "sniff/svg.h"

namespace lumbra::sniff {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithFold(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i) {
    if (Lower(s[i]) != lower_prefix[i]) return false;
  }
  return true;
}

// Moves s past the first occurrence of `end`; false when there is none.
bool SkipPast(std::string_view& s, std::string_view end) {
  const size_t at = s.find(end);
  if (at == std::string_view::npos) return false;
  s.remove_prefix(at + end.size());
  return true;
}

// True when the tag name just read is followed by a character that ends it.
bool EndsName(std::string_view rest, std::string_view enders) {
  return !rest.empty() && enders.find(rest.front()) != std::string_view::npos;
}

}  // namespace

bool SVG(std::string_view head) {
  std::string_view s = head.substr(0, kSVGWindow);
  if (s.starts_with("\xef\xbb\xbf")) s.remove_prefix(3);
  for (;;) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    if (s.starts_with("<?")) {
      if (!SkipPast(s, "?>")) return false;
    } else if (s.starts_with("<!--")) {
      if (!SkipPast(s, "-->")) return false;
    } else if (StartsWithFold(s, "<!doctype")) {
      s.remove_prefix(9);
      while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
      if (!StartsWithFold(s, "svg") || !EndsName(s.substr(3), " \t\r\n>[")) {
        return false;
      }
      // An internal subset may hold ">" characters of its own.
      const size_t subset = s.find('[');
      const size_t close = s.find('>');
      const bool has_subset =
          subset != std::string_view::npos &&
          (close == std::string_view::npos || subset < close);
      if (!SkipPast(s, has_subset ? "]>" : ">")) return false;
    } else {
      for (std::string_view tag :
           {std::string_view("<svg:svg"), std::string_view("<svg")}) {
        if (s.starts_with(tag) && EndsName(s.substr(tag.size()), " \t\r\n>/")) {
          return true;
        }
      }
      return false;
    }
  }
}

}  // namespace lumbra::sniff
