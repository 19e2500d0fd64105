// Quotes as items: a passage selected on a web page becomes a Markdown file
// of quoted lines with a link back to the page; its passage can be read
// back out for previews.
#ifndef LUMBRA_LIBRARY_INGEST_QUOTES_H_
#define LUMBRA_LIBRARY_INGEST_QUOTES_H_

#include <string>
#include <string_view>

namespace lumbra::library {

// The longest passage of a quote, and its name, in characters.
inline constexpr int kQuoteTextLimit = 20000;
inline constexpr int kQuoteNameLimit = 60;

// The passage tidied (line ends "\n", white space inside lines folded,
// blank lines at the ends dropped, runs of blank lines made one) and, past
// 20000 characters, cut, trimmed and ended with "…".
std::string CleanQuoteText(std::string_view text);

// The first line of the cleaned passage, past 60 characters cut, trimmed and
// ended with "…".
std::string QuoteName(std::string_view text);

// The quote's Markdown: each line of the cleaned passage as "> line\n" (an
// empty one as ">\n"), then "\n— ", the source line and "\n" when there is
// one.
std::string QuoteMarkdown(std::string_view text, std::string_view title,
                          std::string_view address, std::string_view site);

// The passage of a quote's Markdown: after leading blank lines, the lines
// that begin with ">" (without it and one space after it) up to the first
// that does not, joined by "\n" and trimmed. "" when the text does not begin
// with a quoted line.
std::string QuoteBody(std::string_view markdown);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_QUOTES_H_
