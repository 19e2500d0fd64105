// Fetched HTML turned into UTF-8 text by its character encoding, determined
// the way the HTML standard does it.
#ifndef LUMBRA_WEB_DECODE_H_
#define LUMBRA_WEB_DECODE_H_

#include <string>
#include <string_view>

namespace lumbra::web {

// The page as UTF-8 text. The encoding is, in order: the byte order mark;
// the charset sent with the page; the one the page declares in its first
// 1,024 bytes; the one uchardet finds in the body; windows-1252. Labels are
// read as the Encoding standard reads them ("iso-8859-1" is windows-1252,
// "gb2312" GBK). When nothing can decode the bytes they are taken as text.
std::string DecodeHTML(std::string_view body, std::string_view charset);

// The encoding name a label stands for under the Encoding standard, as its
// decoder knows it; empty for a label the standard does not know.
std::string EncodingForLabel(std::string_view label);

// The charset a page declares in a meta element within its first 1,024
// bytes; empty when none.
std::string PrescanCharset(std::string_view body);

struct ContentType {
  std::string type;     // lower case, without parameters
  std::string charset;  // the "charset" parameter as sent
};

// The media type and charset of a "Content-Type" header value.
ContentType MediaType(std::string_view header);

}  // namespace lumbra::web

#endif  // LUMBRA_WEB_DECODE_H_
