#include "library/ingest/quotes.h"
#include "library/ingest/quotes_internal.h"

#include <vector>

#include "core/strings.h"
#include "library/ingest/text_rules_internal.h"
#include "urls/urls.h"
#include "search/text.h"
#include "textcut/tidy.h"

namespace lumbra::library {

namespace {

std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string replaceAll(std::string s, std::string_view from,
                       std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos;
       at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// White space runs folded and the ends trimmed.
std::string oneLine(std::string_view s) {
  return std::string(core::TrimSpace(foldSpaces(s)));
}

// Equal apart from letter case, for every script (the lower-case forms of
// both compared).
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return core::EqualFoldASCII(a, b) ||
         search::NormalizeText(a) == search::NormalizeText(b);
}

}  // namespace

std::string CleanQuoteText(std::string_view text) {
  return cutChars(textcut::Tidy(text), kQuoteTextLimit, true);
}

std::string QuoteName(std::string_view text) {
  std::string clean = CleanQuoteText(text);
  std::string_view first = clean;
  first = first.substr(0, first.find('\n'));
  return cutChars(core::TrimSpace(first), kQuoteNameLimit, true);
}

std::string quoteSourceLine(std::string_view, std::string_view title,
                            std::string_view address, std::string_view site) {
  auto url = urls::ParseURL(core::TrimSpace(address));
  if (!url || (url->scheme != "http" && url->scheme != "https") ||
      url->host.empty()) {
    return "";
  }
  std::string label = oneLine(title);
  if (label.empty()) label = url->host;
  std::string escaped;
  for (char c : label) {
    if (c == '\\' || c == '[' || c == ']') escaped.push_back('\\');
    escaped.push_back(c);
  }
  std::string link = urls::SerializeURL(*url);
  link = replaceAll(link, " ", "%20");
  link = replaceAll(link, "(", "%28");
  link = replaceAll(link, ")", "%29");
  link = replaceAll(link, "<", "%3C");
  link = replaceAll(link, ">", "%3E");
  std::string line = "[" + escaped + "](" + link + ")";
  std::string site_name = oneLine(site);
  if (!site_name.empty() && !sameIgnoringCase(site_name, oneLine(title))) {
    line += " · " + site_name;
  }
  return line;
}

std::string QuoteMarkdown(std::string_view text, std::string_view title,
                          std::string_view address, std::string_view site) {
  std::string md;
  std::string passage = CleanQuoteText(text);
  if (!passage.empty()) {
    for (std::string_view line : splitLines(passage)) {
      if (line.empty()) {
        md += ">\n";
      } else {
        md += "> ";
        md.append(line);
        md += "\n";
      }
    }
  }
  std::string source = quoteSourceLine(text, title, address, site);
  if (!source.empty()) md += "\n— " + source + "\n";
  return md;
}

std::string QuoteBody(std::string_view markdown) {
  std::string text = replaceAll(std::string(markdown), "\r\n", "\n");
  std::vector<std::string_view> lines = splitLines(text);
  size_t i = 0;
  while (i < lines.size() && core::TrimSpace(lines[i]).empty()) ++i;
  std::string out;
  bool first = true;
  for (; i < lines.size() && !lines[i].empty() && lines[i].front() == '>';
       ++i) {
    std::string_view line = lines[i].substr(1);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (!first) out.push_back('\n');
    out.append(line);
    first = false;
  }
  return std::string(core::TrimSpace(out));
}

}  // namespace lumbra::library
