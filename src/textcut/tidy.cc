#include "textcut/tidy.h"

#include "core/utf8.h"
#include "textcut/runes.h"

namespace lumbra::textcut {
namespace {

// Appends the words of one line (a line without line ends) joined by one
// space; appends nothing for a line of white space only.
void AppendFields(std::string& out, std::string_view line) {
  bool first = true;
  size_t i = 0;
  while (i < line.size()) {
    size_t len;
    char32_t r = core::DecodeRune(line.substr(i), &len);
    if (IsSpace(r)) {
      i += len;
      continue;
    }
    size_t start = i;
    while (i < line.size()) {
      r = core::DecodeRune(line.substr(i), &len);
      if (IsSpace(r)) break;
      i += len;
    }
    if (!first) out.push_back(' ');
    out.append(line.substr(start, i - start));
    first = false;
  }
}

}  // namespace

std::string Tidy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool kept_any = false;   // a non-empty line was written
  bool blank_gap = false;  // empty lines followed the last line written
  std::string line;
  size_t i = 0;
  for (;;) {
    // The line runs to the next CR or LF; CR LF counts as one line end.
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    line.clear();
    AppendFields(line, text.substr(i, end - i));
    if (line.empty()) {
      blank_gap = kept_any;
    } else {
      if (kept_any) out.append(blank_gap ? "\n\n" : "\n");
      out.append(line);
      kept_any = true;
      blank_gap = false;
    }
    if (end == text.size()) break;
    bool crlf =
        text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    i = end + (crlf ? 2 : 1);
  }
  return out;
}

}  // namespace lumbra::textcut
