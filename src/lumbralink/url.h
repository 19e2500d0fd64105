// The parts of an absolute URL, as far as lumbra:// links need them.
#ifndef LUMBRA_LUMBRALINK_URL_H_
#define LUMBRA_LUMBRALINK_URL_H_

#include <optional>
#include <string>
#include <string_view>

namespace lumbra::lumbralink {

struct URLParts {
  std::string scheme;  // as written
  std::string host;    // the authority after "//", as written; "" without one
  std::string path;    // percent-decoded
  std::string query;   // after "?", before "#", as written
};

// The parts of an absolute URL "scheme:[//host]path[?query][#fragment]";
// nullopt when the text is no such URL: no scheme, a control character, a
// space in the host or a broken percent escape in the host or path.
std::optional<URLParts> SplitURL(std::string_view text);

// The first value of `key` in a query "k=v&k2=v2" (percent escapes and "+"
// decoded); nullopt when the key is absent. Pairs that do not decode, or that
// hold ";", are skipped.
std::optional<std::string> QueryValue(std::string_view query, std::string_view key);

}  // namespace lumbra::lumbralink

#endif  // LUMBRA_LUMBRALINK_URL_H_
