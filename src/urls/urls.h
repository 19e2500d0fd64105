// URLs taken apart and written out again the way the standard web URL rules
// of RFC 3986 read them, so that a URL can be changed in one part and
// serialised without disturbing the others, and references resolved against
// a base.
#ifndef LUMBRA_URLS_URLS_H_
#define LUMBRA_URLS_URLS_H_

#include <optional>
#include <string>
#include <string_view>

namespace lumbra::urls {

// The parts of a parsed URL. Decoded parts keep the text as written beside
// them where serialising might otherwise change its escapes.
struct ParsedURL {
  std::string scheme;        // lower-cased; empty for a relative reference
  std::string opaque;        // "mailto:x" keeps "x" here; then no authority
  bool has_user = false;     // the authority carried user information
  std::string username;      // decoded
  bool has_password = false;
  std::string password;      // decoded
  std::string host;          // decoded, with the port
  std::string path;          // decoded
  std::string raw_path;      // the path as written
  bool omit_host = false;    // "scheme:/path": no authority at all
  bool force_query = false;  // a lone "?" at the end
  std::string raw_query;     // as written, never decoded
  std::string fragment;      // decoded; empty means none
  std::string raw_fragment;  // as written
};

// Parses text as an absolute URL or a relative reference; nullopt when it is
// not one (control characters, bad percent escapes, bad user information, a
// bad host or port, a colon in the first segment of a relative path).
std::optional<ParsedURL> ParseURL(std::string_view text);

// The URL in its standard serialised form: scheme lower-cased, user
// information and host escaped, the path and fragment as written when their
// escapes are valid (else escaped anew), the query as it stands.
std::string SerializeURL(const ParsedURL& url);

// The reference resolved against the base after RFC 3986 section 5.2: the
// reference's own parts where it has them, the base's before them, and dot
// segments removed from the merged path. nullopt when the base is itself
// relative or opaque ("mailto:x") and the reference has no scheme.
std::optional<ParsedURL> Resolve(const ParsedURL& base, const ParsedURL& ref);

// The host without its port and without the brackets of an IPv6 address.
std::string Hostname(const ParsedURL& url);

// The port of the host, or "" when it names none.
std::string Port(const ParsedURL& url);

// Decodes a query component: "+" is a blank, "%XX" a byte; nullopt for a bad
// escape.
std::optional<std::string> QueryUnescape(std::string_view text);

}  // namespace lumbra::urls

#endif  // LUMBRA_URLS_URLS_H_
