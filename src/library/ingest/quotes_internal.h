// The library package's own helpers beside quotes.h, for its files only.
#ifndef LUMBRA_LIBRARY_INGEST_QUOTES_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_QUOTES_INTERNAL_H_

#include <string>
#include <string_view>

#include "library/ingest/quotes.h"

namespace lumbra::library {

// The link line under a quote: "[label](address)" and, when a site name is
// given and differs from the title ignoring case, " · " and the site name.
// The label is the title with white space runs folded (the host when there
// is none), "\", "[" and "]" escaped with "\"; the address is written out in
// its normal form with " ", "(", ")", "<" and ">" escaped. Empty unless the
// address is http or https with a host.
std::string quoteSourceLine(std::string_view text, std::string_view title,
                            std::string_view address, std::string_view site);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_QUOTES_INTERNAL_H_
